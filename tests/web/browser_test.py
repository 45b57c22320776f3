#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The web pages in a real browser: Debian's chromium, headless, driven by Selenium, against the
web front end on ewus-sim (pelmora-webhost). Screenshots go to --screenshots."""
import argparse
import os
import shutil
import subprocess
import sys
import threading
import traceback

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

HASLO = "Tajne-Hasło1"
UBEZP = "79060804378"
NIEUBEZP = "55021562501"
ZNACZNIKI = "44051401359"  # the double's names for it carry & < > "
UKR = "03070665355"  # version 5: one information, "UKR"
GREEN = "rgba(0, 128, 0, 1)"
RED = "rgba(255, 0, 0, 1)"
BLUE = "rgba(0, 0, 255, 1)"


class Host:
    def __init__(self, exe, *args):
        self.p = subprocess.Popen([exe, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.p.stdout.readline()
        if not line.startswith("PORT "):
            raise RuntimeError("webhost did not start")
        self.port = int(line.split()[1])
        self.home = self.p.stdout.readline().split(" ", 1)[1].strip()
        self.url = f"http://127.0.0.1:{self.port}/"

    def checks(self):
        self.p.stdin.write("checks\n")
        self.p.stdin.flush()
        _, n, stored = self.p.stdout.readline().split()
        return int(n), int(stored)

    def close(self):
        self.p.stdin.close()
        self.p.wait(30)


def browser(javascript=True):
    opts = webdriver.ChromeOptions()
    opts.binary_location = "/usr/bin/chromium"
    for a in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
              "--window-size=520,360", "--lang=pl"):
        opts.add_argument(a)
    if not javascript:
        opts.add_experimental_option("prefs", {"profile.managed_default_content_settings.javascript": 2})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=opts)


def wait(d, cond, t=60):
    # After a plain form post the old page's element can go stale between finding and reading it.
    return WebDriverWait(d, t, ignored_exceptions=(StaleElementReferenceException,)).until(cond)


def alert_text(d):
    a = wait(d, EC.alert_is_present())
    text = a.text
    a.accept()
    return text


def login(d, host, haslo=HASLO):
    d.get(host.url)
    e = d.find_element(By.ID, "eHaslo")
    e.send_keys(haslo)
    d.find_element(By.ID, "bZaloguj").click()
    wait(d, EC.presence_of_element_located((By.ID, "ePesel")))


def check(d, pesel, by_change=False):
    e = d.find_element(By.ID, "ePesel")
    # Typed over the old text: clear() would report a change of its own, which checks too.
    e.send_keys(Keys.CONTROL, "a")
    e.send_keys(pesel if pesel else Keys.DELETE)
    if by_change:
        e.send_keys(Keys.TAB)  # the field's change event
    else:
        d.find_element(By.ID, "bbeWUS").click()


def wait_result(d):
    wait(d, lambda d: d.find_element(By.ID, "leWUSInfo").get_attribute("class") not in ("wynik", ""))
    return d.find_element(By.ID, "leWUSInfo")


def colour(el, prop):
    return el.value_of_css_property(prop)


class Tests:
    def __init__(self, exe, shots):
        self.exe = exe
        self.shots = shots
        self.failed = []

    def run(self, name, fn):
        try:
            fn()
            print(f"PASS   : {name}")
        except Exception:  # noqa: BLE001 - every failure is reported and counted
            print(f"FAIL!  : {name}\n{traceback.format_exc()}")
            self.failed.append(name)

    def shot(self, d, name):
        os.makedirs(self.shots, exist_ok=True)
        d.save_screenshot(os.path.join(self.shots, name))

    def login_page(self):
        host = Host(self.exe)
        d = browser()
        try:
            d.get(host.url)
            assert d.find_element(By.ID, "eHaslo").get_attribute("type") == "password"
            assert d.find_element(By.ID, "bZaloguj").text == "Zaloguj"
            assert "Pelmora v" in d.find_element(By.ID, "lProgInfo").text
            assert colour(d.find_element(By.ID, "lProgInfo"), "color") == RED
            # The provider's name is text, not markup.
            assert d.find_element(By.ID, "lSW").text == 'Przychodnia <b>"Zdrowie" & Syn</b>'
            assert "PELMORA_SID" not in d.current_url
            self.shot(d, "web_login.png")
            e = d.find_element(By.ID, "eHaslo")
            e.send_keys(HASLO.upper())  # differs only in letter case
            d.find_element(By.ID, "bZaloguj").click()
            assert alert_text(d) == "Nieprawidłowe hasło!"
            assert d.find_element(By.ID, "eHaslo").get_attribute("value") == ""
            assert d.find_elements(By.ID, "ePesel") == []
            d.find_element(By.ID, "eHaslo").send_keys(HASLO + Keys.ENTER)
            wait(d, EC.presence_of_element_located((By.ID, "ePesel")))
            assert "PELMORA_SID" not in d.current_url
            cookie = d.get_cookie("PELMORA_SID")
            assert cookie["httpOnly"] and cookie["sameSite"] == "Strict"
            assert d.execute_script("return document.cookie") == ""
            self.shot(d, "web_check.png")
        finally:
            d.quit()
            host.close()

    def checks(self):
        host = Host(self.exe)
        d = browser()
        try:
            login(d, host)
            info = d.find_element(By.ID, "leWUSInfo")
            assert info.text == 'Wprowadź PESEL w powyższym oknie i wciśnij przycisk "eWUŚ".'
            # Invalid: red information, nothing sent.
            check(d, "7906080437A")
            wait(d, EC.text_to_be_present_in_element((By.ID, "lPeselInfo"), "Pesel nieprawidłowy!"))
            assert colour(d.find_element(By.ID, "lPeselInfo"), "color") == RED
            check(d, "123")
            wait(d, EC.text_to_be_present_in_element((By.ID, "lPeselInfo"), "Pesel za krótki: 3"))
            assert host.checks()[0] == 0
            # Empty: the blue prompt, and a check is sent.
            check(d, "")
            wait(d, EC.text_to_be_present_in_element((By.ID, "lPeselInfo"), "Podaj pesel."))
            assert colour(d.find_element(By.ID, "lPeselInfo"), "color") == BLUE
            wait_result(d)
            assert host.checks()[0] == 1
            # Insured: a green box, names, a line break.
            check(d, UBEZP)
            box = wait_result(d)
            assert colour(box, "background-color") == GREEN, colour(box, "background-color")
            assert colour(box, "color") == "rgba(255, 255, 255, 1)"
            assert box.text == "eWUŚ: [PESEL 79060804378]\nNazwiskoTAK ImięTAK - UBEZPIECZONY", box.text
            assert "<br>" in box.get_attribute("innerHTML")
            assert d.find_element(By.ID, "ePesel").get_attribute("value") == UBEZP
            assert "Pesel OK; data ur: 08.06.1979; płeć: M" == d.find_element(By.ID, "lPeselInfo").text
            self.shot(d, "web_result.png")
            # Not insured, through the field's change event: a red box.
            check(d, NIEUBEZP, by_change=True)
            box = wait_result(d)
            assert colour(box, "background-color") == RED
            assert "Brak ubezpieczenia!!!" in box.text
            # Names with markup are shown as text.
            check(d, ZNACZNIKI)
            box = wait_result(d)
            assert box.text.endswith('Żółć & <Gęślą> "Jaźń" Łucja - UBEZPIECZONY'), box.text
            assert box.find_elements(By.XPATH, ".//*[not(self::br)]") == []
            n, stored = host.checks()
            assert n == 4 and stored == 4, (n, stored)
        finally:
            d.quit()
            host.close()

    def login_failure_alert(self):
        host = Host(self.exe, "--konto-haslo", "zle")
        d = browser()
        try:
            login(d, host)
            check(d, UBEZP)
            text = alert_text(d)
            assert text.startswith("Podczas logowania do systemu eWUŚ wystąpił błąd:"), text
            assert d.find_element(By.ID, "leWUSInfo").text == ""
        finally:
            d.quit()
            host.close()

    def lost_confirmation_alert(self):
        host = Host(self.exe)
        d = browser()
        try:
            # A file where the confirmation folder should be: the answer cannot be kept.
            folder = os.path.join(host.home, "eWUS_Potwierdzenia")
            if os.path.isdir(folder):
                shutil.rmtree(folder)
            with open(folder, "w", encoding="utf-8") as f:
                f.write("blocker")
            login(d, host)
            check(d, UBEZP)
            text = alert_text(d)
            assert text.startswith(f"Nie udało się zapisać potwierdzenia sprawdzenia w folderze „{folder}”: "), text
            assert text.endswith(". Odpowiedź eWUŚ nie została zachowana."), text
            box = wait_result(d)  # the result is shown as usual
            assert colour(box, "background-color") == GREEN
            assert box.text.endswith("NazwiskoTAK ImięTAK - UBEZPIECZONY"), box.text
        finally:
            d.quit()
            host.close()

    def empty_password_and_no_script(self):
        host = Host(self.exe, "--haslo", "")
        d = browser(javascript=False)
        try:
            d.get(host.url)
            d.find_element(By.ID, "ePesel").send_keys(UBEZP)
            d.find_element(By.ID, "bbeWUS").click()  # a plain form post
            box = wait_result(d)
            assert colour(box, "background-color") == GREEN
            assert "NazwiskoTAK ImięTAK - UBEZPIECZONY" in box.text
        finally:
            d.quit()
            host.close()
        host = Host(self.exe)
        d = browser(javascript=False)
        try:
            d.get(host.url)
            d.find_element(By.ID, "eHaslo").send_keys("zle")
            d.find_element(By.ID, "bZaloguj").click()
            wait(d, EC.text_to_be_present_in_element((By.ID, "alert"), "Nieprawidłowe hasło!"))
            d.find_element(By.ID, "eHaslo").send_keys(HASLO)
            d.find_element(By.ID, "bZaloguj").click()
            wait(d, EC.presence_of_element_located((By.ID, "ePesel")))
        finally:
            d.quit()
            host.close()

    def version5_informations(self):
        host = Host(self.exe, "--cwu-wersja", "5", "--haslo", "")
        d = browser()
        try:
            d.get(host.url)
            check(d, UKR)
            box = wait_result(d)
            assert colour(box, "background-color") == GREEN
            lines = box.text.split("\n")
            assert lines[:2] == ["eWUŚ: [PESEL 03070665355]", "NazwiskoUKR ImięUKR - UBEZPIECZONY"], lines
            assert len(lines) == 3 and lines[2].startswith("UKR: Pacjent posiada uprawnienie do świadczeń"), lines
            assert lines[2].endswith("na terytorium tego państwa"), lines
            self.shot(d, "web_ukr.png")
            # Markup in the information is text.
            check(d, ZNACZNIKI)
            wait(d, EC.text_to_be_present_in_element((By.ID, "leWUSInfo"), "<b>UKR</b>"))
            box = wait_result(d)
            assert '<b>UKR</b>: a & "b"' in box.text and "<i>c</i>" in box.text, box.text
            assert box.find_elements(By.XPATH, ".//*[not(self::br)]") == []
        finally:
            d.quit()
        # The page without script posts the form: the same lines, escaped.
        d = browser(javascript=False)
        try:
            d.get(host.url)
            for pesel, expected in ((UKR, "UKR: Pacjent posiada uprawnienie"), (ZNACZNIKI, '<b>UKR</b>: a & "b"')):
                d.find_element(By.ID, "ePesel").clear()
                d.find_element(By.ID, "ePesel").send_keys(pesel)
                d.find_element(By.ID, "bbeWUS").click()
                wait(d, EC.text_to_be_present_in_element((By.ID, "leWUSInfo"), expected))
                box = d.find_element(By.ID, "leWUSInfo")
                assert box.find_elements(By.XPATH, ".//*[not(self::br)]") == [], box.get_attribute("innerHTML")
        finally:
            d.quit()
            host.close()

    def two_browsers_at_once(self):
        host = Host(self.exe, "--latency-ms=300")
        ds = [browser(), browser()]
        try:
            for d in ds:
                login(d, host)
            results = [None, None]
            go = threading.Barrier(2)

            def run(i, pesel):
                go.wait()
                check(ds[i], pesel)
                results[i] = wait_result(ds[i]).text

            ts = [threading.Thread(target=run, args=(0, UBEZP)), threading.Thread(target=run, args=(1, NIEUBEZP))]
            for t in ts:
                t.start()
            for t in ts:
                t.join()
            assert results[0].endswith("NazwiskoTAK ImięTAK - UBEZPIECZONY"), results
            assert results[1].endswith("NazwiskoNIE ImięNIE - Brak ubezpieczenia!!!"), results
            assert host.checks() == (2, 2)
        finally:
            for d in ds:
                d.quit()
            host.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--screenshots", required=True)
    a = ap.parse_args()
    t = Tests(a.host, a.screenshots)
    names = ("login_page", "checks", "login_failure_alert", "lost_confirmation_alert",
             "empty_password_and_no_script", "version5_informations",
             "two_browsers_at_once")
    for name in names:
        t.run(name, getattr(t, name))
    print(f"Totals: {len(names) - len(t.failed)} passed, {len(t.failed)} failed")
    return 1 if t.failed else 0


if __name__ == "__main__":
    sys.exit(main())
