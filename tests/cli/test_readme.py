# SPDX-License-Identifier: MIT
"""The commands and examples of the README and of the pages in docs/ run as
written, and their links lead somewhere.

ReadmeExamples (CTest, on the build): the tool, C and C++ examples of the
README and the C++ tour of docs/cpp.md are the files in examples/, and they
run; the exit codes of docs/tool.md are the tool's; the stage table of
docs/testing.md names every stage of scripts/test.d/. KALVEX, KALVEX_API_TOUR,
KALVEX_MINIMAL and KALVEX_QUICK are the built programs.

ReadmeCommands (the bindings stage, after the build and its tests): the
install, C, CMake, Pascal and Python command blocks are taken from the text of
the README and docs/ (wherever each stands) and run with bash from the source
tree, with HOME a fresh directory, so "$HOME/.local" is a private prefix; each
block's printed output is checked.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ["KALVEX_SOURCE_DIR"]


def source(path):
    with open(os.path.join(SOURCE, path)) as f:
        return f.read()


def pages():
    """The README and the pages of docs/, the places whose commands are run."""
    return ["README.md"] + ["docs/" + name for name in sorted(os.listdir(os.path.join(SOURCE, "docs")))
                            if name.endswith(".md")]


def shell_block(anchor):
    """The one ```sh block, in the README or a page of docs/, that contains `anchor`."""
    blocks = [(page, b) for page in pages()
              for b in re.findall(r"^```sh\n(.*?)^```$", source(page), re.M | re.S) if anchor in b]
    if len(blocks) != 1:
        raise AssertionError("expected one sh block with %r in the README and docs/, found %s"
                             % (anchor, [page for page, _ in blocks]))
    return blocks[0][1]


def example(path):
    """The file in examples/ as the pages show it: without its licence line."""
    first, text = source(path).split("\n", 1)
    if "SPDX-License-Identifier: MIT" not in first:
        raise AssertionError("%s does not open with its licence line" % path)
    return text


def anchors(markdown):
    """The anchors a Markdown renderer gives the headings (GitHub's rule)."""
    found = set()
    for heading in re.findall(r"^#+ +(.*)$", re.sub(r"^```.*?^```", "", markdown, flags=re.M | re.S),
                              re.M):
        found.add(re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-"))
    return found


class ReadmeExamples(unittest.TestCase):
    def setUp(self):
        global KALVEX, API_TOUR, MINIMAL, QUICK
        KALVEX = os.environ["KALVEX"]
        API_TOUR = os.environ["KALVEX_API_TOUR"]
        MINIMAL = os.environ["KALVEX_MINIMAL"]
        QUICK = os.environ["KALVEX_QUICK"]
        self.readme = source("README.md")
        self.dir = tempfile.mkdtemp(prefix="kalvex-readme-")
        self.env = dict(os.environ, PATH=os.path.dirname(KALVEX) + os.pathsep + os.environ["PATH"])

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_the_examples_are_in_the_pages_verbatim(self):
        # Verbatim after the file's licence line, which the pages leave out.
        for page, language, path in (("README.md", "sh", "examples/tool_tour.sh"),
                                     ("README.md", "c", "examples/minimal.c"),
                                     ("README.md", "cpp", "examples/quick.cpp"),
                                     ("docs/cpp.md", "cpp", "examples/api_tour.cpp")):
            with self.subTest(path=path):
                self.assertIn("```%s\n%s```" % (language, example(path)), source(page), page)

    def test_the_short_cpp_example_runs(self):
        done = subprocess.run([QUICK], capture_output=True, check=True)
        self.assertEqual(done.stdout.decode().splitlines(), [
            "3fa40e8a984d4815" + b"he".hex(),
            "Now is the",
        ])

    def test_the_minimal_c_example_runs(self):
        # The DES enciphering of "Now is t" and "he time " under 0123456789abcdef
        # is the classic published pair; the 4-byte tail stays as it was.
        done = subprocess.run([MINIMAL], capture_output=True, check=True)
        self.assertEqual(done.stdout.decode().splitlines(), [
            "3fa40e8a984d48156a271787ab8883f9" + b"for ".hex(),
            "Now is the time for ",
        ])

    def test_the_tool_walk_through_runs(self):
        done = subprocess.run(["bash", "-euo", "pipefail", os.path.join(SOURCE, "examples/tool_tour.sh")],
                              cwd=self.dir, env=self.env, capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        out = done.stdout.decode()
        self.assertIn("Meet me at the old mill.", out)
        self.assertIn("IDEA encryption subkeys", out)

    def test_the_decode_command_of_the_install_section_runs(self):
        line = re.search(r"^kalvex decode --cipher des --key-file my\.key .*$", self.readme, re.M)
        with open(os.path.join(self.dir, "my.key"), "w") as f:
            f.write("0123456789abcdef\n")
        with open(os.path.join(self.dir, "data.txt.orig"), "wb") as f:
            f.write(b"stored by an old host, 32 bytes.")
        subprocess.run([KALVEX, "encode", "--cipher", "des", "--key-file", "my.key", "--in",
                        "data.txt.orig", "--out", "data.des"], cwd=self.dir, check=True)
        subprocess.run(["bash", "-euc", line.group(0)], cwd=self.dir, env=self.env, check=True)
        with open(os.path.join(self.dir, "data.txt"), "rb") as f:
            self.assertEqual(f.read(), b"stored by an old host, 32 bytes.")

    def test_the_api_example_runs(self):
        done = subprocess.run([API_TOUR], capture_output=True, check=True)
        self.assertEqual(done.stdout.decode().splitlines(), [
            "DES round trip: Now is the time for ",
            "RC4 pieces: ok, continued stream: ok",
            "IDEA round trip: block #1",
            "refused: DES key: needs 8 bytes, got 5",
        ])

    def test_the_links_of_the_readme_and_docs_lead_somewhere(self):
        for page in pages() + ["CHANGELOG.md", "sql/README.md"]:
            text = source(page)
            for target in re.findall(r"\]\(([^)\s]+)\)", text):
                if re.match(r"[a-z]+:", target):
                    continue
                path, _, anchor = target.partition("#")
                linked = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
                with self.subTest(page=page, link=target):
                    self.assertTrue(os.path.exists(os.path.join(SOURCE, linked)), linked)
                    if anchor and linked.endswith(".md"):
                        self.assertIn(anchor, anchors(source(linked)))

    def test_every_test_stage_has_its_row_in_the_testing_page(self):
        # The stage table of docs/testing.md names each script of
        # scripts/test.d/ once, and no script that is not there.
        stages = sorted(name for name in os.listdir(os.path.join(SOURCE, "scripts/test.d"))
                        if name.endswith(".sh"))
        rows = re.findall(r"^\| `([^`|]+\.sh)` \|", source("docs/testing.md"), re.M)
        self.assertEqual(sorted(rows), stages)

    def test_the_exit_codes_are_those_of_the_tool(self):
        helptext = subprocess.run([KALVEX, "--help"], capture_output=True, check=True).stdout.decode()
        listed = helptext.split("Exit codes:\n")[1]
        in_help = set(re.findall(r"^  (\d+) ", listed, re.M))
        table = re.search(r"^\| Exit code \|.*?\n\n", source("docs/tool.md"), re.M | re.S).group(0)
        in_readme = set(re.findall(r"^\| (\d+)\b[^|]*\| ", table, re.M))
        self.assertEqual(in_readme, in_help)


class ReadmeCommands(unittest.TestCase):
    """Run from the bindings stage: needs build/src from the build, the
    packages of scripts/packages/, and writes under build/ and HOME."""

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="kalvex-readme-home-")
        # Debian's python3 first: the README is for Debian 12.
        cls.env = dict(os.environ, HOME=cls.home, PATH="/usr/bin:" + os.environ["PATH"])
        for variable in ("LD_LIBRARY_PATH", "PKG_CONFIG_PATH", "KALVEX_LIBRARY", "PYTHONPATH"):
            cls.env.pop(variable, None)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.home, ignore_errors=True)

    def run_block(self, anchor, fresh=(), env=None):
        """Runs the block holding `anchor` (README or docs/) in the source tree, after
        removing the build outputs in `fresh` so that they are made anew."""
        for path in fresh:
            shutil.rmtree(os.path.join(SOURCE, path), ignore_errors=True)
        block = shell_block(anchor)
        done = subprocess.run(["bash", "-euo", "pipefail", "-c", block], cwd=SOURCE, env=env or self.env,
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, "README block failed:\n%s\n--- stdout\n%s\n--- stderr\n%s"
                         % (block, done.stdout, done.stderr))
        return done.stdout

    def tracked_changes(self):
        return subprocess.run(["git", "status", "--porcelain", "--untracked-files=all"], cwd=SOURCE,
                              capture_output=True, text=True).stdout

    def test_run_sh_is_quiet_and_ends_with_where_things_are(self):
        done = subprocess.run(["bash", "scripts/run.sh"], cwd=SOURCE, env=self.env, capture_output=True,
                              text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn("Building CXX object", done.stdout)
        self.assertIn("all exports agree with the known answers", done.stdout)
        tail = done.stdout.split("\nBuilt in ")[1]
        self.assertIn("tools/kalvex/kalvex", tail)
        # The command it suggests runs as printed.
        suggested = tail.split("Next, code a message with the tool and back:\n")[1].split("\nThen:")[0]
        tried = subprocess.run(["bash", "-euo", "pipefail", "-c", suggested], env=self.env, capture_output=True,
                               text=True)
        self.assertEqual((tried.returncode, tried.stdout, tried.stderr), (0, "Meet me at the old mill.", ""))

    def test_c_and_cmake_against_an_install_in_home(self):
        out = self.run_block("cc examples/minimal.c", fresh=["build/consumer"])
        self.assertIn("3fa40e8a984d48156a271787ab8883f9666f7220\nNow is the time for \n", out)
        self.assertIn("DES round trip: Now is the time for \n", out)
        self.assertIn("refused: DES key: needs 8 bytes, got 5", out)
        self.assertTrue(os.path.isfile(os.path.join(self.home, ".local", "bin", "kalvex")))

    def test_pascal_host_builds_and_runs_with_nothing_in_the_source_tree(self):
        before = self.tracked_changes()
        out = self.run_block("fpc -Mdelphi", fresh=["build/pascal"])
        self.assertEqual(out.splitlines()[-2:], ["3fa40e8a984d4815", "Now is t"])
        self.assertEqual(self.tracked_changes(), before)

    def test_python_package_in_a_fresh_venv(self):
        before = self.tracked_changes()
        # With the PATH as the machine has it: the block must work whichever
        # python3 comes first there (a pyenv one without wheel, say).
        out = self.run_block("pip install", fresh=["build/venv"], env=dict(self.env, PATH=os.environ["PATH"]))
        self.assertEqual(out.splitlines()[-1], "3fa40e8a984d4815")
        self.assertEqual(self.tracked_changes(), before)
        # The package's version is the project's one version.
        python = os.path.join(SOURCE, "build", "venv", "bin", "python")
        project = re.search(r"^project\(Kalvex VERSION (\S+)", source("CMakeLists.txt"), re.M).group(1)
        for code in ("import kalvex; print(kalvex.__version__)",
                     "import importlib.metadata as m; print(m.version('kalvex'))"):
            done = subprocess.run([python, "-c", code], cwd=self.home, env=self.env, capture_output=True,
                                  text=True, check=True)
            self.assertEqual(done.stdout.strip(), project)
        # The package's own tests, in that environment, with no library
        # variable set; the library of the build is the "other" one to choose.
        env = dict(self.env, KALVEX_OTHER_LIBRARY=os.path.join(SOURCE, "build", "src", "libkalvex.so.1"))
        done = subprocess.run([python, "-m", "unittest",
                               "discover", "-v", "-s", os.path.join(SOURCE, "bindings", "python", "tests")],
                              cwd=self.home, env=env, capture_output=True, text=True)
        sys.stderr.write(done.stderr)
        self.assertEqual(done.returncode, 0)


if __name__ == "__main__":
    unittest.main()
