"""The built-in page in a real browser: Debian's chromium, headless, driven
over its DevTools pipe. It loads /, shows the sim's weight, its plot
advances, its Tare button tares the scale (seen in the sim's record), and a
scale that goes away is shown as disconnected. Screenshots are kept in
PONDRIX_TEST_OUTPUT (or the temp folder) for a person to look at."""
import base64
import json
import os
import pathlib
import select
import signal
import shutil
import subprocess
import tempfile
import time

import pytest

from conftest import DEADLINE, Service, Sim, wait_for

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
OUTPUT = pathlib.Path(os.environ.get("PONDRIX_TEST_OUTPUT", tempfile.gettempdir()))

pytestmark = pytest.mark.skipif(CHROMIUM is None, reason="chromium is not installed (scripts/deps.d/tools.txt)")


class Browser:
    """chromium with --remote-debugging-pipe: commands go in on fd 3 and
    answers come back on fd 4, each a JSON text ended by a NUL byte."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="pondrix-chromium-")
        to_browser, self.commands = os.pipe()
        self.answers, from_browser = os.pipe()

        def wire():
            os.dup2(to_browser, 3)
            os.dup2(from_browser, 4)

        arguments = [CHROMIUM, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--user-data-dir=" + self.profile,
                     "--remote-debugging-pipe", "about:blank"]
        if os.geteuid() == 0:
            arguments.insert(1, "--no-sandbox")  # chromium refuses to run as root with its sandbox
        self.process = subprocess.Popen(arguments, pass_fds=(3, 4), preexec_fn=wire,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser)
        os.close(from_browser)
        self.buffer = b""
        self.next_id = 0
        self.session = None

    def call(self, method, params=None, deadline=DEADLINE):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if self.session and not method.startswith("Target."):
            message["sessionId"] = self.session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        end = time.monotonic() + deadline
        while True:
            while b"\0" in self.buffer:
                text, self.buffer = self.buffer.split(b"\0", 1)
                answer = json.loads(text)
                if answer.get("id") == self.next_id:
                    assert "error" not in answer, answer
                    return answer["result"]
            assert time.monotonic() < end, "chromium did not answer " + method
            ready, _, _ = select.select([self.answers], [], [], max(0.01, end - time.monotonic()))
            if ready:
                chunk = os.read(self.answers, 1 << 20)
                assert chunk, "chromium ended"
                self.buffer += chunk

    def open(self, url, width=1100, height=620):
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        self.call("Page.enable")
        self.call("Page.navigate", {"url": url})

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        return result["result"].get("value")

    def click(self, selector):
        """A real mouse click in the middle of the element."""
        box = self.evaluate("(() => { const e = document.querySelector(%s); e.scrollIntoView({block: 'center'});"
                            " const r = e.getBoundingClientRect();"
                            " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % json.dumps(selector))
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent",
                      {"type": kind, "x": box[0], "y": box[1], "button": "left", "clickCount": 1})

    def screenshot(self, name):
        OUTPUT.mkdir(parents=True, exist_ok=True)
        path = OUTPUT / name
        path.write_bytes(base64.b64decode(self.call("Page.captureScreenshot", {"format": "png"})["data"]))
        return path

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.commands)
        os.close(self.answers)
        shutil.rmtree(self.profile, ignore_errors=True)


CARD = "[data-scale=sim]"


def text_of(browser, selector):
    return browser.evaluate("(document.querySelector(%s) || {}).textContent" % json.dumps(selector))


def test_the_page_shows_plots_and_tares_the_sims_weight(started, folder):
    sim = started(Sim(folder, "--load", "steady:2.5", "--decimals", "2"))
    service = started(Service("--scale", "sim=" + sim.link))
    browser = started(Browser())
    browser.open(service.url)

    assert wait_for(lambda: text_of(browser, CARD + " .net") == "2.50"), text_of(browser, CARD + " .net")
    assert text_of(browser, CARD + " .unit") == "kg"
    assert wait_for(lambda: browser.evaluate("document.querySelector('%s').dataset.state" % CARD) == "live")
    assert wait_for(lambda: "on" in browser.evaluate(
        "document.querySelector('%s [data-flag=stable]').className" % CARD))

    def plot():
        return browser.evaluate("(() => { const c = document.querySelector('%s canvas');"
                                " return [Number(c.dataset.points), c.toDataURL()]; })()" % CARD)

    points, image = plot()
    assert wait_for(lambda: plot()[0] >= points + 5), plot()[0]
    assert wait_for(lambda: plot()[1] != image), "the plot did not change"

    browser.click(CARD + " button[data-command=tare]")
    assert wait_for(lambda: any(e["command"] == "tare" and e["accepted"] for e in sim.commands())), sim.commands()
    assert wait_for(lambda: text_of(browser, CARD + " .message") == "tare confirmed")
    assert wait_for(lambda: text_of(browser, CARD + " .net") == "0.00")
    assert wait_for(lambda: "on" in browser.evaluate(
        "document.querySelector('%s [data-flag=tared]').className" % CARD))
    assert text_of(browser, CARD + " .tare") == "tare 2.50"
    assert text_of(browser, CARD + " .protocol") == "pondrix"
    time.sleep(1)  # a little more plot for the picture
    print("screenshot:", browser.screenshot("serve-page.png"))

    sim.stop()
    assert wait_for(lambda: browser.evaluate("document.querySelector('%s').dataset.state" % CARD) == "disconnected")
    assert "DISCONNECTED" in text_of(browser, CARD + " .banner")
    assert browser.evaluate("getComputedStyle(document.querySelector('%s .banner')).display" % CARD) == "block"
    print("screenshot:", browser.screenshot("serve-page-disconnected.png"))


def test_each_card_names_its_scales_protocol_and_clear_tare_clears_the_tare(started, folder):
    sim = started(Sim(folder, "--load", "steady:2.5", "--decimals", "2", "--tare-start", "1"))
    master, slave = os.openpty()
    try:
        service = started(Service("--scale", "sim=" + sim.link,
                                  "--scale", "lab=%s,protocol=mt-sics,poll_ms=200" % os.ttyname(slave)))
        browser = started(Browser())
        browser.open(service.url)
        assert wait_for(lambda: text_of(browser, CARD + " .net") == "1.50"), text_of(browser, CARD + " .net")
        assert text_of(browser, CARD + " .protocol") == "pondrix"
        assert wait_for(lambda: text_of(browser, ".scale[data-scale=lab] .protocol") == "mt-sics")

        browser.click(CARD + " button[data-command=clear-tare]")
        assert wait_for(lambda: any(e["command"] == "pretare" and e["accepted"] for e in sim.commands())), \
            sim.commands()
        assert wait_for(lambda: text_of(browser, CARD + " .message") == "clear-tare confirmed"), \
            text_of(browser, CARD + " .message")
        assert wait_for(lambda: text_of(browser, CARD + " .net") == "2.50")
        assert "on" not in browser.evaluate("document.querySelector('%s [data-flag=tared]').className" % CARD)
    finally:
        os.close(slave)
        os.close(master)


def card_states(browser):
    return browser.evaluate("[...document.querySelectorAll('.scale')].map((c) => c.dataset.state)")


@pytest.mark.parametrize("count", [6, 50])
def test_the_page_with_many_scales_is_live_on_every_card_and_tares_the_last(started, folder, count):
    names = ["s%02d" % i for i in range(count)]
    # Slow lines: the test is about connections, not throughput.
    sims = [started(Sim(folder, "--load", "steady:%d.5" % (i % 9 + 1), "--rate", "2", link=name))
            for i, name in enumerate(names)]
    scales = []
    for name, sim in zip(names, sims):
        scales += ["--scale", "%s=%s" % (name, sim.link)]
    service = started(Service(*scales))
    browser = started(Browser())
    browser.open(service.url, height=900)
    assert wait_for(lambda: card_states(browser) == ["live"] * count, deadline=DEADLINE * 2), card_states(browser)
    last = "[data-scale=%s]" % names[-1]
    assert text_of(browser, last + " .net") == "%d.50" % ((count - 1) % 9 + 1)
    browser.click(last + " button[data-command=tare]")
    assert wait_for(lambda: any(e["command"] == "tare" and e["accepted"] for e in sims[-1].commands())), \
        sims[-1].commands()
    assert wait_for(lambda: text_of(browser, last + " .message") == "tare confirmed")
    assert wait_for(lambda: text_of(browser, last + " .net") == "0.00")
    assert not any(e["command"] == "tare" for sim in sims[:-1] for e in sim.commands())
    # One stream however many cards, as the service counts its clients.
    assert service.metric("pondrix_all_scales_stream_clients") == 1
    for name in names:
        assert service.metric('pondrix_stream_clients{scale="%s"}' % name) == 0, name
    # A few seconds of plot for the picture, the tare's drop included.
    assert wait_for(lambda: browser.evaluate(
        "Number(document.querySelector('%s canvas').dataset.points)" % last) >= 8)
    print("screenshot:", browser.screenshot("serve-page-%d-scales.png" % count))


def test_a_silent_scale_ages_on_the_page_and_its_plot_breaks(started, folder):
    sim = started(Sim(folder, "--load", "walk:5:0.01", "--decimals", "2", "--rate", "10"))
    service = started(Service("--scale", "sim=" + sim.link))
    browser = started(Browser())
    browser.open(service.url)
    assert wait_for(lambda: browser.evaluate("document.querySelector('%s').dataset.state" % CARD) == "live")

    def canvas(key):
        return browser.evaluate("Number(document.querySelector('%s canvas').dataset.%s)" % (CARD, key))

    assert wait_for(lambda: canvas("points") >= 10)
    # A 0.01 kg walk around 5 kg is drawn to its own range, not from 0.
    low, high = browser.evaluate("(() => { const p = cards.get('sim').points.filter((q) => q.net !== null);"
                                 " const r = range(cards.get('sim'), p.map((q) => q.net));"
                                 " return [r.low, r.high]; })()")
    assert 4 < low < high < 6 and high - low < 0.5, (low, high)
    ratio = browser.evaluate("(() => { const c = document.querySelector('%s canvas');"
                             " return c.width / c.clientWidth; })()" % CARD)
    assert ratio == pytest.approx(1.0, abs=0.01)

    sim.process.send_signal(signal.SIGSTOP)  # the device stays open, no more lines
    try:
        assert wait_for(lambda: browser.evaluate("document.querySelector('%s').dataset.state" % CARD) == "stale")
        first = text_of(browser, CARD + " .banner")
        assert "s ago" in first, first
        # The age counts up with no event from the service.
        assert wait_for(lambda: text_of(browser, CARD + " .banner") != first), first
    finally:
        sim.process.send_signal(signal.SIGCONT)
    assert wait_for(lambda: browser.evaluate("document.querySelector('%s').dataset.state" % CARD) == "live")
    assert wait_for(lambda: canvas("segments") >= 2), canvas("segments")
    print("screenshot:", browser.screenshot("serve-page-after-a-gap.png"))


def sale_of(browser):
    """[reason, shown as ready, text] of the card's sale line; empty before the card is there."""
    return browser.evaluate("(() => { const s = document.querySelector('%s .sale');"
                            " if (!s) return ['', false, ''];"
                            " return [s.dataset.reason, s.classList.contains('ready'), s.textContent]; })()" % CARD)


def test_the_page_says_ready_to_sell_or_why_not_and_sells_once(started, folder):
    script = pathlib.Path(str(folder)) / "loads.txt"
    script.write_text("0 0\n2 1.25\n")
    sim = started(Sim(folder, "--script", str(script)))
    service = started(Service("--scale", "sim=" + sim.link))
    browser = started(Browser())
    browser.open(service.url)

    assert wait_for(lambda: sale_of(browser)[0] == "zero"), sale_of(browser)
    reason, ready, text = sale_of(browser)
    assert not ready and text.startswith("NOT READY") and "no weight on the platform" in text, text
    seen = set()
    assert wait_for(lambda: seen.add(sale_of(browser)[0]) or sale_of(browser)[1]), sale_of(browser)
    assert {"moving", "settling"} & seen, seen  # the page followed the item as it settled
    assert text_of(browser, CARD + " .sale").startswith("READY TO SELL")
    assert text_of(browser, CARD + " .net") == "1.25"
    print("screenshot:", browser.screenshot("serve-page-ready-to-sell.png"))

    browser.click(CARD + " button.sell")
    assert wait_for(lambda: text_of(browser, CARD + " .message") == "sold 1.25 kg"), text_of(browser, CARD + " .message")
    assert wait_for(lambda: sale_of(browser)[0] == "not_returned_to_zero"), sale_of(browser)
    assert "remove the item" in sale_of(browser)[2]
    browser.click(CARD + " button.sell")
    assert wait_for(lambda: "Nothing was taken" in (text_of(browser, CARD + " .message") or ""))
    print("screenshot:", browser.screenshot("serve-page-sold.png"))
