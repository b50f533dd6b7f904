#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The page's speed in headless Chromium: a 64 MiB file of random bytes
decoded through the controls under each cipher, the time the worker itself
measures (reading the chunks, coding them, copying them out; not the Blob
that follows), the best of three runs. Prints one JSON object of MB/s.
Usage: page_bench.py URL WORK_DIR"""
import json
import os
import shutil
import sys

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

KEYS = {"des": "133457799bbcdff1", "idea": "000102030405060708090a0b0c0d0e0f",
        "aes": "2b7e151628aed2a6abf7158809cf4f3c", "rc4": "e901c8c3821d11d7"}
SIZE = 64 << 20


def main():
    url, work = sys.argv[1], sys.argv[2]
    path = os.path.join(work, "random.bin")
    with open(path, "wb") as f:
        f.write(os.urandom(SIZE))
    options = Options()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"):
        options.add_argument(arg)
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"),
                              options=options)
    rates = {}
    try:
        for cipher, key in KEYS.items():
            best = 0.0
            for _ in range(3):
                driver.get(url)
                driver.find_element(By.ID, "file").send_keys(path)
                Select(driver.find_element(By.ID, "cipher")).select_by_value(cipher)
                driver.find_element(By.ID, "key").send_keys(key)
                driver.find_element(By.ID, "decode").click()
                WebDriverWait(driver, 300).until(lambda d: d.find_elements(By.ID, "result"))
                seconds = float(driver.find_element(By.ID, "progress").get_attribute("data-seconds"))
                best = max(best, SIZE / seconds / 1e6)
            rates[cipher] = round(best, 1)
    finally:
        driver.quit()
        os.unlink(path)
    print(json.dumps(rates))


if __name__ == "__main__":
    main()
