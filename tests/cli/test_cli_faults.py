# SPDX-License-Identifier: MIT
"""The kalvex tool under signals, faults and races: no file is ever left
behind, an existing output survives every failure intact, a replaced file
keeps its mode and owner, and no key shows in a message or a core file."""
import itertools
import os
import resource
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

from test_cli import KALVEX, KEYS, TEMPORARIES, Workdir, output_fd_open, reference, run


def wait_until(condition, timeout=10):
    deadline = time.time() + timeout
    while not condition():
        if time.time() > deadline:
            raise AssertionError("timed out")
        time.sleep(0.005)


class Signals(Workdir):
    def start_writing(self, out, extra=(), env=None, **kw):
        """A tool that has opened its output and is waiting for more input."""
        proc = subprocess.Popen([KALVEX, "decode", "--cipher", "rc4", "--key", KEYS["rc4"],
                                 "--out", out] + list(extra), stdin=subprocess.PIPE,
                                stderr=subprocess.PIPE, cwd=self.dir, env=env, **kw)
        proc.stdin.write(os.urandom(3 << 20))
        proc.stdin.flush()
        wait_until(lambda: output_fd_open(proc.pid, self.dir))
        return proc

    def test_no_signal_leaves_a_file_or_a_core(self):
        # SIGKILL cannot be caught: the watchdog process removes a named file
        # then. SIGQUIT would also write a core file holding the key.
        signals = [signal.SIGKILL, signal.SIGQUIT, signal.SIGTERM, signal.SIGINT, signal.SIGHUP,
                   signal.SIGALRM, signal.SIGUSR1, signal.SIGUSR2, signal.SIGPROF,
                   signal.SIGVTALRM, signal.SIGXCPU, signal.SIGSEGV, signal.SIGRTMIN + 3]
        for (temporary, env), sig, force in itertools.product(TEMPORARIES, signals, (False, True)):
            with self.subTest(temporary=temporary, signal=signal.strsignal(sig), force=force):
                for name in self.listing():
                    os.unlink(self.path(name))
                out = self.path("out")
                if force:
                    self.write("out", b"old output")
                proc = self.start_writing(out, ["--force"] if force else [], env)
                with open("/proc/%d/limits" % proc.pid) as limits:
                    self.assertRegex(limits.read(), r"Max core file size +0 +0 ")
                proc.send_signal(sig)
                proc.wait(10)
                proc.stdin.close()
                proc.stderr.close()
                self.assertEqual(proc.returncode, -sig)
                # The watchdog acts once it sees the tool gone.
                wait_until(lambda: self.listing() == (["out"] if force else []))
                if force:
                    self.assertEqual(self.read("out"), b"old output")
                    os.unlink(out)

    def test_the_watchdog_outlives_a_kill_of_the_whole_job(self):
        # The tool's process group killed at once, as a shell kills a job: the
        # watchdog, in a group of its own and holding none of the tool's
        # files, removes the named file.
        env = dict(TEMPORARIES)["named"]
        proc = self.start_writing(self.path("out"), env=env, process_group=0)
        with open("/proc/%d/task/%d/children" % (proc.pid, proc.pid)) as f:
            watchdog = int(f.read().split()[0])
        with open("/proc/%d/cmdline" % watchdog, "rb") as f:
            self.assertEqual(f.read(), b"kalvex-watchdog\0--watch-temporary-file\0")
        self.assertNotEqual(os.getpgid(watchdog), proc.pid)

        def kept_files():
            kept = []
            for fd in os.listdir("/proc/%d/fd" % watchdog):
                try:
                    kept.append(os.readlink("/proc/%d/fd/%s" % (watchdog, fd)))
                except FileNotFoundError:  # closed between the listing and the read
                    pass
            return kept

        # A freshly started watchdog may hold a file of its own start-up for a
        # moment (a sanitizer runtime reads /proc/self/maps): wait for what it
        # keeps while it watches, then check exactly that.
        try:
            wait_until(lambda: len(kept_files()) == 3, timeout=5)
        except AssertionError:
            pass
        kept = kept_files()
        self.assertEqual(sorted(kept)[:2], ["/dev/null", "/dev/null"])
        self.assertRegex(sorted(kept)[2], r"^pipe:")
        self.assertEqual(len(kept), 3)
        self.assertEqual(len([n for n in self.listing() if n.startswith(".kalvex-")]), 1)
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait(10)
        proc.stdin.close()
        proc.stderr.close()
        wait_until(lambda: self.listing() == [])

    def test_file_size_limit_is_a_write_error(self):
        self.write("in", os.urandom(1 << 20))

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (65536, 65536))

        for temporary, env in TEMPORARIES:
            with self.subTest(temporary=temporary):
                self.write("out", b"old output")
                done = subprocess.run([KALVEX, "encode", "--cipher", "des", "--key", KEYS["des"],
                                       "--in", self.path("in"), "--out", self.path("out"),
                                       "--force"], capture_output=True, preexec_fn=limit, env=env)
                self.assertEqual(done.returncode, 8, done.stderr)
                self.assertIn(b"File too large", done.stderr)
                self.assertEqual(self.listing(), ["in", "out"])
                self.assertEqual(self.read("out"), b"old output")

    def test_what_reaches_standard_output_before_a_write_error_is_the_coded_prefix(self):
        # Standard output a regular file that may grow to `limit` bytes: the
        # write that crosses it is cut there, the next fails (EFBIG). The file
        # then holds exactly the output's first `limit` bytes, chunks in order,
        # however far the reading ran ahead of the failed write.
        plain = self.rng.randbytes((9 << 20) + 13)
        self.write("in", plain)
        for cipher, limit in (("des", 65536), ("aes", (3 << 20) + 5), ("rc4", (5 << 20) + 1)):
            with self.subTest(cipher=cipher):
                want = reference("encode", cipher, KEYS[cipher], plain)[:limit]

                def cap(limit=limit):
                    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

                with open(self.path("out"), "wb") as out:
                    done = subprocess.run([KALVEX, "encode", "--cipher", cipher, "--key",
                                           KEYS[cipher], "--in", self.path("in")], stdout=out,
                                          stderr=subprocess.PIPE, preexec_fn=cap)
                self.assertEqual(done.returncode, 8, done.stderr)
                self.assertIn(b"cannot write standard output: File too large", done.stderr)
                self.assertEqual(self.read("out"), want)


class FullDisk(Workdir):
    def test_a_full_file_system_leaves_the_old_output_intact(self):
        # A file system of its own, 256 KiB, mounted in a private mount
        # namespace (as an unprivileged user too, where user namespaces are
        # allowed); ramfs refuses unnamed files, so the named fallback runs;
        # on tmpfs it runs with unnamed files refused by the preloaded library.
        script = r"""
            set -e
            mount -t "$1" -o size=256k none "$2"
            printf 'old output' >"$2/out"
            chmod 600 "$2/out"
            set +e
            head -c 1048576 /dev/zero | LD_PRELOAD="$4" "$3" encode --cipher rc4 --key 01 --out "$2/out" --force
            echo "exit=$?"
            ls -A "$2"
            grep -qx 'old output' "$2/out" && echo intact
            stat -c '%a %s' "$2/out"
            head -c 65536 /dev/zero | LD_PRELOAD="$4" "$3" encode --cipher rc4 --key 01 --out "$2/out" --force
            echo "exit=$?"
            ls -A "$2"
            stat -c '%a %s' "$2/out"
        """
        for (temporary, env), fs in itertools.product(TEMPORARIES, ("tmpfs", "ramfs")):
            with self.subTest(temporary=temporary, fs=fs):
                mnt = self.path("mnt-%s-%s" % (temporary, fs))
                os.mkdir(mnt)
                # Only the tool gets the preloaded library (a sanitized build
                # of it does not load into the other programs).
                env = dict(env or os.environ)
                preload = env.pop("LD_PRELOAD", "")
                done = subprocess.run(["unshare", "-r", "-m", "sh", "-c", script, "sh", fs, mnt,
                                       KALVEX, preload], capture_output=True, env=env)
                if done.returncode != 0 and b"mount" in done.stderr and b"exit=" not in done.stdout:
                    self.skipTest("no private mount namespace here: " + done.stderr.decode())
                lines = done.stdout.decode().splitlines()
                if fs == "tmpfs":
                    self.assertEqual(lines[:4], ["exit=8", "out", "intact", "600 10"], done.stderr)
                    self.assertIn(b"No space left on device", done.stderr)
                else:
                    # ramfs has no size limit: the first run succeeds too.
                    self.assertEqual(lines[:3], ["exit=0", "out", "600 1048576"], done.stderr)
                self.assertEqual(lines[-3:], ["exit=0", "out", "600 65536"], done.stderr)


class Modes(Workdir):
    def test_force_keeps_the_mode_and_owner_of_the_replaced_file(self):
        self.write("in", b"8 bytes!")
        for (temporary, env), mode in itertools.product(TEMPORARIES, (0o600, 0o640, 0o444)):
            with self.subTest(temporary=temporary, mode=oct(mode)):
                out = self.write("out", b"old")
                os.chmod(out, mode)
                if os.geteuid() == 0:
                    os.chown(out, 1234, 5678)
                done = run(["encode", "--cipher", "des", "--key", KEYS["des"], "--in",
                            self.path("in"), "--out", out, "--force"], env=env)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.listing(), ["in", "out"])
                st = os.stat(out)
                self.assertEqual(stat.S_IMODE(st.st_mode), mode)
                if os.geteuid() == 0:
                    self.assertEqual((st.st_uid, st.st_gid), (1234, 5678))
                self.assertEqual(self.read("out"), reference("encode", "des", KEYS["des"],
                                                             b"8 bytes!"))

    def test_a_new_file_gets_the_mode_the_umask_gives(self):
        self.write("in", b"8 bytes!")
        for umask in (0o022, 0o077):
            with self.subTest(umask=oct(umask)):
                done = subprocess.run([KALVEX, "encode", "--cipher", "des", "--key", KEYS["des"],
                                       "--in", self.path("in"), "--out", self.path("new")],
                                      capture_output=True, preexec_fn=lambda: os.umask(umask))
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(stat.S_IMODE(os.stat(self.path("new")).st_mode), 0o666 & ~umask)
                os.unlink(self.path("new"))

    def test_output_names_up_to_the_longest_a_file_may_have(self):
        self.write("in", b"8 bytes!")
        for (temporary, env), length, force in itertools.product(TEMPORARIES, (240, 241, 255),
                                                                  (False, True)):
            with self.subTest(temporary=temporary, length=length, force=force):
                name = "o" * length
                if force:
                    self.write(name, b"old")
                done = run(["encode", "--cipher", "des", "--key", KEYS["des"], "--in",
                            self.path("in"), "--out", self.path(name)] + ["--force"] * force,
                           env=env)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.listing(), ["in", name])
                os.unlink(self.path(name))


class ShrinkingInput(Workdir):
    def test_an_input_cut_short_while_read_is_an_error_and_gives_no_output(self):
        size = 512 << 20
        inp = self.path("in")
        with open(inp, "wb") as f:
            f.truncate(size)
        self.write("out", b"old output")
        proc = subprocess.Popen([KALVEX, "encode", "--cipher", "rc4", "--key", "01", "--in", inp,
                                 "--out", self.path("out"), "--force"], stderr=subprocess.PIPE)
        wait_until(lambda: output_fd_open(proc.pid, self.dir))
        proc.send_signal(signal.SIGSTOP)
        position = None
        for fd in os.listdir("/proc/%d/fd" % proc.pid):
            if os.readlink("/proc/%d/fd/%s" % (proc.pid, fd)) == inp:
                with open("/proc/%d/fdinfo/%s" % (proc.pid, fd)) as info:
                    position = int(info.readline().split()[1])
        self.assertIsNotNone(position)
        self.assertLess(position, size - (2 << 20), "the tool read the input too fast to cut it")
        os.truncate(inp, position + (1 << 20) + 5)
        proc.send_signal(signal.SIGCONT)
        stderr = proc.stderr.read().decode()
        proc.stderr.close()
        proc.wait(60)
        self.assertEqual(proc.returncode, 5, stderr)
        self.assertIn("shrank while it was read", stderr)
        self.assertEqual(self.listing(), ["in", "out"])
        self.assertEqual(self.read("out"), b"old output")


class KeyText(Workdir):
    def test_a_key_given_as_a_stray_argument_is_not_echoed(self):
        key = "0badc0ffee0ddf00"
        for args in (["encode", "--cipher", "des", key],
                     ["decode", "--cipher", "des", "--key", KEYS["des"], key],
                     ["subkeys", key + key]):
            with self.subTest(args=args):
                done = run(args, b"12345678")
                self.assertEqual(done.returncode, 2)
                self.assertIn(b"unexpected argument", done.stderr)
                self.assertNotIn(key[:8].encode(), done.stderr)

    def test_no_key_text_in_the_memory_of_a_running_tool(self):
        # The tool is stopped while it waits for input, after parsing; its
        # whole writable memory (heap, stack) must not hold the key's text.
        key = "5eed" * 8 + "c0de" * 8
        proc = subprocess.Popen([KALVEX, "encode", "--cipher", "rc4", "--key", key,
                                 "--out", self.path("out")], stdin=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        proc.stdin.write(b"x" * 100)
        proc.stdin.flush()
        wait_until(lambda: output_fd_open(proc.pid, self.dir))
        found = []
        with open("/proc/%d/maps" % proc.pid) as maps:
            sanitized = "libclang_rt.asan" in maps.read()
        if sanitized:
            # AddressSanitizer's frames (redzones around every local) keep
            # their own copies where the optimised build keeps none.
            proc.kill()
            proc.wait(10)
            proc.stdin.close()
            proc.stderr.close()
            self.skipTest("the tool runs under AddressSanitizer")
        try:
            with open("/proc/%d/maps" % proc.pid) as maps, \
                    open("/proc/%d/mem" % proc.pid, "rb", 0) as mem:
                for line in maps:
                    fields = line.split()
                    if "w" not in fields[1]:
                        continue
                    start, end = (int(x, 16) for x in fields[0].split("-"))
                    if end - start > 1 << 30:
                        continue  # reserved address space (a sanitizer's shadow), not data
                    try:
                        mem.seek(start)
                        chunk = mem.read(end - start)
                    except OSError:
                        continue
                    for needle in (key[:16].encode(), key[-16:].encode()):
                        if needle in chunk:
                            found.append((fields[-1] if len(fields) > 5 else "anon", needle))
        except PermissionError:
            proc.kill()
            self.skipTest("cannot read the tool's memory here")
        finally:
            proc.stdin.close()
            proc.wait(10)
            proc.stderr.close()
        self.assertEqual(found, [])


if __name__ == "__main__":
    unittest.main()
