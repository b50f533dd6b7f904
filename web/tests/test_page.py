# SPDX-License-Identifier: MIT
"""The page (build/web/index.html) in headless Chromium through Selenium,
served from 127.0.0.1 (KALVEX_PAGE_URL, set by the 65-web.sh stage) and
opened from file:// (KALVEX_PAGE_FILE): files coded by the native tool
(KALVEX_TOOL) decoded through the controls and the downloads compared with
the originals; encode; identify with candidate keys; RC4 in pieces; a 64 MiB
file with progress; a wrong key and its warning. A screenshot is kept
(KALVEX_SCREENSHOT)."""
import hashlib
import os
import pathlib
import random
import shutil
import subprocess
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

URL = os.environ["KALVEX_PAGE_URL"]
PAGE_FILE = os.environ["KALVEX_PAGE_FILE"]
TOOL = os.environ["KALVEX_TOOL"]
SCREENSHOT = os.environ["KALVEX_SCREENSHOT"]
KEYS = {"des": "133457799bbcdff1", "idea": "000102030405060708090a0b0c0d0e0f",
        "aes": "2b7e151628aed2a6abf7158809cf4f3c", "rc4": "e901c8c3821d11d7"}


def csv_text(rows, seed):
    rng = random.Random(seed)
    lines = ["id,name,city,amount,date"]
    for i in range(rows):
        lines.append("%d,%s,%s,%d.%02d,2003-%02d-%02d" % (
            i, rng.choice(["Alice", "Bruno", "Chiara", "Dmitri", "Eve"]), rng.choice(["Paris", "Oslo", "Porto"]),
            rng.randrange(10000), rng.randrange(100), rng.randrange(1, 13), rng.randrange(1, 29)))
    return ("\n".join(lines) + "\n").encode()


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp())
        cls.downloads = cls.work / "downloads"
        cls.downloads.mkdir()
        options = Options()
        options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
        for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                    "--window-size=1100,1500"):
            options.add_argument(arg)
        options.add_experimental_option("prefs", {"download.default_directory": str(cls.downloads),
                                                  "download.prompt_for_download": False})
        cls.driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"),
                                      options=options)
        cls.driver.execute_cdp_cmd("Page.setDownloadBehavior",
                                   {"behavior": "allow", "downloadPath": str(cls.downloads)})

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.driver.get(URL)
        for old in self.downloads.iterdir():
            old.unlink()

    # Helpers.
    def el(self, id_):
        return self.driver.find_element(By.ID, id_)

    def write(self, name, data):
        path = self.work / name
        path.write_bytes(data)
        return path

    def tool(self, command, cipher, key, source, *extra):
        out = source.with_name(source.name + "." + command + "." + cipher)
        subprocess.run([TOOL, command, "--cipher", cipher, "--key", key, "--in", str(source), "--out",
                        str(out), "--force", "--no-progress", *extra], check=True)
        return out

    def fill(self, path, cipher, key, pieces=""):
        self.el("file").send_keys(str(path))
        Select(self.el("cipher")).select_by_value(cipher)
        self.el("key").clear()
        self.el("key").send_keys(key)
        self.el("pieces").clear()
        if pieces:
            self.el("pieces").send_keys(pieces)

    def result(self, timeout=60):
        return WebDriverWait(self.driver, timeout).until(lambda d: d.find_elements(By.ID, "result"))[0]

    def download(self, timeout=120):
        link = self.result(timeout)
        name = link.get_attribute("download")
        link.click()
        target = self.downloads / name
        deadline = time.time() + timeout
        while time.time() < deadline:
            partial = list(self.downloads.glob("*.crdownload"))
            if target.exists() and not partial:
                return target.read_bytes()
            time.sleep(0.1)
        self.fail("no download of %s" % name)

    def status(self):
        return self.el("status").text

    # The tests.
    def test_each_cipher_decoded_through_the_controls(self):
        plain = csv_text(300, 1) + b"tail"  # a partial last block, left in clear
        source = self.write("customers.csv", plain)
        for cipher, key in KEYS.items():
            with self.subTest(cipher=cipher):
                self.driver.get(URL)
                coded = self.tool("encode", cipher, key, source)
                self.fill(coded, cipher, key)
                self.el("decode").click()
                self.assertEqual(self.download(), plain)
                self.assertIn("Decoded", self.status())
                if cipher != "rc4":
                    self.assertIn("The last %d bytes were never coded" % (len(plain) % 8), self.status())
                self.assertFalse(self.el("warning").is_displayed())
                self.assertIn("CSV", self.el("kind").text)
                self.assertIn("id,name,city", self.el("preview").text)
                for old in self.downloads.iterdir():
                    old.unlink()

    def test_encode_gives_the_tools_bytes(self):
        source = self.write("report.txt", csv_text(120, 2))
        for cipher in ("idea", "aes"):
            with self.subTest(cipher=cipher):
                self.driver.get(URL)
                self.fill(source, cipher, KEYS[cipher])
                self.el("encode").click()
                self.assertEqual(self.download(), self.tool("encode", cipher, KEYS[cipher], source).read_bytes())
                for old in self.downloads.iterdir():
                    old.unlink()

    def test_identify_with_candidate_keys_then_decode_rc4_in_pieces(self):
        plain = csv_text(200, 3)
        pieces = [700, 1300, len(plain) - 2000]
        source = self.write("ledger.csv", plain)
        coded = self.tool("encode", "rc4", KEYS["rc4"], source, "--pieces", ",".join(map(str, pieces)))
        rng = random.Random(4)
        candidates = ["# keys from the old configuration"] + [
            bytes(rng.randrange(256) for _ in range(rng.choice([8, 16]))).hex() for _ in range(30)]
        candidates.insert(17, KEYS["rc4"])
        keys_file = self.write("candidates.txt", ("\n".join(candidates) + "\n").encode())
        self.el("file").send_keys(str(coded))
        self.el("keys-file").send_keys(str(keys_file))
        WebDriverWait(self.driver, 10).until(lambda d: KEYS["rc4"] in self.el("keys").get_attribute("value"))
        self.el("identify").click()
        WebDriverWait(self.driver, 60).until(lambda d: self.status().startswith(("Found", "No match")))
        self.assertIn("Found: RC4 in 3 pieces", self.status())
        self.assertIn("line 18", self.status())
        self.assertEqual(Select(self.el("cipher")).first_selected_option.get_attribute("value"), "rc4")
        self.assertEqual(self.el("key").get_attribute("value"), KEYS["rc4"])
        self.assertEqual(self.el("pieces").get_attribute("value"), ", ".join(map(str, pieces)))
        self.driver.save_screenshot(SCREENSHOT)
        self.el("decode").click()
        self.assertEqual(self.download(), plain)

    def test_identify_a_block_cipher_and_no_match(self):
        plain = csv_text(100, 5)
        source = self.write("accounts.csv", plain)
        coded = self.tool("encode", "idea", KEYS["idea"], source)
        self.el("file").send_keys(str(coded))
        self.el("keys").send_keys("\n".join([KEYS["des"], KEYS["aes"], KEYS["idea"]]))
        self.el("identify").click()
        WebDriverWait(self.driver, 60).until(lambda d: self.status().startswith(("Found", "No match")))
        self.assertIn("Found: IDEA with the key on line 3", self.status())
        self.assertEqual(self.el("key").get_attribute("value"), KEYS["idea"])
        # Keys that are not the one: no match, and the controls stay as they were.
        self.driver.get(URL)
        self.el("file").send_keys(str(coded))
        self.el("keys").send_keys("\n".join([KEYS["des"], KEYS["aes"]]))
        self.el("identify").click()
        WebDriverWait(self.driver, 60).until(lambda d: self.status().startswith(("Found", "No match")))
        self.assertIn("No match among the 2 candidate keys", self.status())

    def test_rc4_pieces_as_a_list_and_as_a_fixed_size(self):
        plain = csv_text(150, 6)
        source = self.write("pieces.csv", plain)
        cases = [("--pieces", "10,14,%d" % (len(plain) - 24), "10, 14, %d" % (len(plain) - 24)),
                 ("--piece-size", "1000", "every 1000")]
        for option, value, typed in cases:
            with self.subTest(typed=typed):
                self.driver.get(URL)
                coded = self.tool("encode", "rc4", KEYS["rc4"], source, option, value)
                self.fill(coded, "rc4", KEYS["rc4"], typed)
                self.el("decode").click()
                self.assertEqual(self.download(), plain)
                for old in self.downloads.iterdir():
                    old.unlink()
        # Lengths that do not add up to the file's size are refused.
        self.driver.get(URL)
        self.fill(source, "rc4", KEYS["rc4"], "10, 14")
        self.el("decode").click()
        self.assertIn("RC4 pieces: the lengths add up to 24 bytes, the file has %d" % len(plain), self.status())
        self.assertFalse(self.driver.find_elements(By.ID, "result"))

    def test_a_64_mib_file_with_progress(self):
        unit = csv_text(2000, 7)
        plain = (unit * (64 * 1048576 // len(unit) + 1))[:64 * 1048576]
        source = self.write("big.csv", plain)
        coded = self.tool("encode", "des", KEYS["des"], source)
        source.unlink()
        self.fill(coded, "des", KEYS["des"])
        self.el("decode").click()
        seen = set()
        deadline = time.time() + 120
        while not self.driver.find_elements(By.ID, "result") and time.time() < deadline:
            seen.add(int(self.el("progress").get_attribute("value")))
            time.sleep(0.02)
        self.assertTrue(any(0 < v < 100 for v in seen), "no progress between 0 and 100: %s" % sorted(seen))
        got = self.download()
        self.assertEqual(len(got), len(plain))
        self.assertEqual(hashlib.sha256(got).hexdigest(), hashlib.sha256(plain).hexdigest())

    def test_a_wrong_key_shows_the_warning(self):
        source = self.write("notes.csv", csv_text(100, 8))
        for cipher, wrong in (("aes", "00" * 16), ("rc4", "0102030405")):
            with self.subTest(cipher=cipher):
                self.driver.get(URL)
                self.fill(self.tool("encode", cipher, KEYS[cipher], source), cipher, wrong)
                self.el("decode").click()
                self.result()
                self.assertTrue(self.el("warning").is_displayed())
                self.assertIn("looks like random data", self.el("warning").text)
                self.assertFalse(self.el("preview").is_displayed())

    def test_works_from_a_file_url(self):
        plain = csv_text(50, 10)
        coded = self.tool("encode", "des", KEYS["des"], self.write("local.csv", plain))
        self.driver.get(pathlib.Path(PAGE_FILE).resolve().as_uri())
        self.fill(coded, "des", KEYS["des"])
        self.el("decode").click()
        self.assertEqual(self.download(), plain)

    def test_key_errors_name_the_key(self):
        source = self.write("short.csv", csv_text(10, 9))
        self.fill(source, "des", "0123456789")
        self.el("decode").click()
        self.assertEqual(self.status(), "DES key: needs 8 bytes, got 5")
        self.fill(source, "aes", "zz")
        self.el("decode").click()
        self.assertEqual(self.status(), "Key: character 1 is not a hex digit")


if __name__ == "__main__":
    unittest.main(verbosity=2)
