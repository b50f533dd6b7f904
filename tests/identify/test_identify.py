# SPDX-License-Identifier: MIT
"""`kalvex identify` end to end over a corpus made here (corpus.py), and the
hint `kalvex decode` gives when its output looks like random data.

KALVEX is the tool.
"""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import corpus

KALVEX = os.environ["KALVEX"]
KEY_BYTES = {"des": 8, "idea": 16, "aes": 16}
HINT = b"the output looks like random data"


def run(args, data=b""):
    return subprocess.run([KALVEX] + args, input=data, capture_output=True)


class Corpus(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kalvex-identify-")
        cls.keys, cls.cases = corpus.build(KALVEX)
        cls.keys_file = os.path.join(cls.dir, "keys.txt")
        with open(cls.keys_file, "w") as f:
            f.write("# candidate keys dug out of old configuration files\n\n")
            f.write("".join(key.hex() + "\n" for key in cls.keys))
        for case in cls.cases:
            case["path"] = os.path.join(cls.dir, case["name"])
            with open(case["path"], "wb") as f:
                f.write(case["data"])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def identify(self, path, *extra):
        done = run(["identify", "--in", path, "--keys-file", self.keys_file, "--json", *extra])
        self.assertIn(done.returncode, (0, 10), done.stderr)
        matches = json.loads(done.stdout)["matches"]
        self.assertEqual(done.returncode == 0, bool(matches))
        return matches

    def test_the_corpus_is_identified_with_its_pieces_and_no_false_match(self):
        coded = [c for c in self.cases if c["cipher"]]
        negatives = [c for c in self.cases if not c["cipher"]]
        multi = [c for c in coded if c["pieces"]]
        self.assertGreaterEqual(len(coded), 64)
        self.assertGreaterEqual(len(multi), 8)
        identified, exact, false_matches, misses = 0, 0, [], []
        for case in coded:
            matches = self.identify(case["path"])
            truth = (case["cipher"], self.keys[case["key"]].hex())
            found = [(m["cipher"], m["key"]) for m in matches]
            if found[:1] == [truth]:
                identified += 1
                pieces = matches[0].get("pieces", [len(case["data"])])
                self.assertEqual(sum(pieces), len(case["data"]), case["name"])
                if case["pieces"] and pieces == case["pieces"]:
                    exact += 1
            else:
                misses.append(case["name"])
            false_matches += [(case["name"], m) for m in found if m != truth]
        for case in negatives:
            false_matches += [(case["name"], (m["cipher"], m["key"])) for m in
                              self.identify(case["path"])]
        print(f"\nidentify corpus: {identified} of {len(coded)} coded files identified "
              f"({100.0 * identified / len(coded):.1f} %), pieces exact for {exact} of "
              f"{len(multi)} multi-piece RC4 files, {len(false_matches)} false matches over "
              f"{len(negatives)} negatives and every other candidate; missed: {misses}")
        self.assertGreaterEqual(identified, 0.95 * len(coded), misses)
        self.assertEqual(exact, len(multi))
        self.assertEqual(false_matches, [])

    def test_decode_hints_at_a_wrong_key_only(self):
        coded = [c for c in self.cases if c["cipher"]]
        for case in coded:
            key = self.keys[case["key"]][: KEY_BYTES.get(case["cipher"], 256)]
            args = ["decode", "--cipher", case["cipher"], "--key", key.hex(), "--in", case["path"]]
            if case["pieces"]:
                args += ["--pieces", ",".join(map(str, case["pieces"]))]
            done = run(args)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(done.stdout, case["plain"], case["name"])
            self.assertNotIn(HINT, done.stderr, case["name"])
        # A wrong key, then the right cipher with RC4 pieces not given.
        text = next(c for c in coded if c["name"] == "customers.csv.des")
        wrong = self.keys[(text["key"] + 1) % len(self.keys)]
        args = ["decode", "--cipher", "des", "--key", wrong[:8].hex(), "--in", text["path"]]
        done = run(args)
        self.assertEqual(done.returncode, 0)
        self.assertIn(b"kalvex: the output looks like random data: a wrong key or cipher? "
                      b"`kalvex identify` can tell\n", done.stderr)
        self.assertNotIn(HINT, run(args + ["--quiet"]).stderr)
        # ECB repeats garbage where the data repeats a block: still random.
        records = next(c for c in coded if c["name"] == "records.bin.aes")
        wrong = self.keys[(records["key"] + 1) % len(self.keys)]
        args = ["decode", "--cipher", "des", "--key", wrong[:8].hex(), "--in", records["path"]]
        self.assertIn(HINT, run(args).stderr)

    def test_table_keys_and_sample(self):
        case = next(c for c in self.cases if c["pieces"] and len(c["pieces"]) >= 5)
        done = run(["identify", "--in", case["path"], "--keys-file", self.keys_file])
        self.assertEqual(done.returncode, 0, done.stderr)
        table = done.stdout.decode()
        self.assertIn("rc4", table)
        self.assertIn("--pieces " + ",".join(map(str, case["pieces"])), table)
        self.assertIn("keys.txt:%d" % (case["key"] + 3), table)  # comment and blank line skipped
        # --key alone, among keys that are not candidates for the data.
        key = self.keys[case["key"]].hex()
        done = run(["identify", "--in", case["path"], "--key", "00" * 16, "--key", key, "--json"])
        self.assertEqual(done.returncode, 0, done.stderr)
        matches = json.loads(done.stdout)["matches"]
        self.assertEqual([(m["cipher"], m["key"], m["source"]) for m in matches],
                         [("rc4", key, "--key 2")])
        # A short sample still finds the block-cipher match.
        block = next(c for c in self.cases if c["name"] == "letter-utf8.txt.aes")
        self.assertEqual(self.identify(block["path"], "--sample", "64")[0]["cipher"], "aes")

    def test_errors(self):
        case = next(c for c in self.cases if c["name"].startswith("random-"))
        bad = os.path.join(self.dir, "bad-keys.txt")
        with open(bad, "w") as f:
            f.write("0011223344556677\n\n  # comment\n00112g\n")
        for args, code, message in [
            (["identify", "--in", case["path"], "--keys-file", self.keys_file], 10,
             b"no plausible match: under none of the 64 keys"),
            (["identify", "--in", case["path"]], 2, b"give candidate keys"),
            (["identify", "--in", case["path"], "--keys-file", bad], 3, b"line 4"),
            (["identify", "--in", os.path.join(self.dir, "missing"), "--key", "00"], 5, b"missing"),
            (["identify", "--in", case["path"], "--keys-file", os.path.join(self.dir, "none")], 5,
             b"none"),
        ]:
            done = run(args)
            self.assertEqual(done.returncode, code, (args, done.stderr))
            self.assertIn(message, done.stderr)
            self.assertEqual(done.stdout, b"")


if __name__ == "__main__":
    unittest.main()
