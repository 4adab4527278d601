#!/usr/bin/env python3
"""Runs the local service with both plug-ins over HTTPS and drives headless
Chromium against it through chromedriver's WebDriver HTTP API.

The browser trusts the service only because scripts/install-ca.sh put the
service's authority into its NSS database, as on a user's machine. Checks:
  - a page from the accepted origin reads "/vumo/card/", creates and reads
    back a context with fetch, and follows it over two long polls keeping
    the follower cookie the first one set;
  - a page from another origin fails to, and the service's answer carried no
    Access-Control-Allow-Origin;
  - without the authority in the NSS database the accepted page fails too,
    on the certificate.

Exits 0 on success, 77 when Chromium or chromedriver is not installed, 1 with
a message on any failure. Every process it starts is stopped on the way out.
"""

import argparse
import functools
import http.client
import http.server
import json
import os
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.error
import urllib.parse
import urllib.request

SKIP = 77
HOST_ALIAS = "local.vumo.orlaxe.ch"
DEADLINE_SECONDS = 240
HERE = os.path.dirname(os.path.abspath(__file__))

sys.path.insert(0, os.path.join(HERE, "..", "testsupport"))
from reservedport import ReservedPort  # noqa: E402


class Failure(Exception):
    pass


class Deadline(Exception):
    pass


def tail(path, lines=60):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return "(no log)"


class Processes:
    """Child processes, each in its own process group so that whatever it
    starts (Chromium under chromedriver) goes with it."""

    def __init__(self):
        self.running = []

    def start(self, name, args, log, env, cwd=None):
        # Should this script be killed outright (a time-out of ctest), its
        # children must not outlive it.
        if shutil.which("setpriv"):
            args = ["setpriv", "--pdeathsig", "KILL", "--"] + args
        out = open(log, "wb")
        try:
            process = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                       env=env, cwd=cwd, start_new_session=True)
        finally:
            out.close()
        self.running.append((name, process))
        return process

    def stop_all(self):
        for _, process in reversed(self.running):
            self._signal(process, signal.SIGTERM)
        end = time.monotonic() + 10
        for _, process in reversed(self.running):
            try:
                process.wait(max(0.1, end - time.monotonic()))
            except subprocess.TimeoutExpired:
                pass
        # Also whatever is left in the groups, such as Chromium's helpers.
        for _, process in reversed(self.running):
            self._signal(process, signal.SIGKILL)
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                pass
        self.running = []

    @staticmethod
    def stop_leftovers(marker):
        """Kills what escaped the process groups (Chromium starts its crash
        handlers in groups of their own): every process whose command line
        names this run's own temporary directory."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    if marker.encode() not in f.read():
                        continue
                os.kill(int(entry), signal.SIGKILL)
            except (OSError, ProcessLookupError):
                pass

    @staticmethod
    def _signal(process, number):
        try:
            os.killpg(process.pid, number)
        except (ProcessLookupError, PermissionError):
            pass


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class PageServer:
    """Serves the test page from a directory on a loopback port."""

    def __init__(self, directory):
        handler = functools.partial(QuietHandler, directory=directory)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class WebDriver:
    """The few WebDriver commands the test needs, over chromedriver's HTTP API."""

    def __init__(self, port):
        self.base = "http://127.0.0.1:%d" % port
        self.session = None

    def call(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.load(response).get("value")
        except urllib.error.HTTPError as error:
            detail = error.read().decode(errors="replace")
            try:
                value = json.loads(detail)["value"]
                detail = "%s: %s" % (value.get("error"), value.get("message", "").splitlines()[0])
            except (ValueError, KeyError, AttributeError, IndexError):
                pass
            raise Failure("WebDriver %s %s failed: %s" % (method, path, detail)) from None

    def wait_ready(self, process, log):
        end = time.monotonic() + 30
        while time.monotonic() < end:
            if process.poll() is not None:
                raise Failure("chromedriver exited:\n" + tail(log))
            try:
                with urllib.request.urlopen(self.base + "/status", timeout=2) as response:
                    if json.load(response)["value"].get("ready"):
                        return
            except (OSError, ValueError):
                pass
            time.sleep(0.1)
        raise Failure("chromedriver did not come up:\n" + tail(log))

    def new_session(self, chromium, profile, resolver_rules):
        capabilities = {
            "browserName": "chrome",
            "goog:chromeOptions": {
                "binary": chromium,
                "args": [
                    "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                    "--no-first-run", "--user-data-dir=" + profile,
                    "--host-resolver-rules=" + resolver_rules,
                ],
                # As Chrome ships: cookies of other sites are kept (this
                # Chromium blocks them by default), so a page keeps its
                # follower cookie with the service.
                "prefs": {"profile.cookie_controls_mode": 0, "profile.block_third_party_cookies": False},
            },
            # The network log shows what the service answered even where the
            # page itself may not look (a CORS failure).
            "goog:loggingPrefs": {"performance": "ALL"},
        }
        value = self.call("POST", "/session", {"capabilities": {"alwaysMatch": capabilities}}, timeout=90)
        self.session = value["sessionId"]
        self.call("POST", self._path("/timeouts"), {"script": 60000, "pageLoad": 60000})

    def _path(self, suffix):
        return "/session/%s%s" % (self.session, suffix)

    def open(self, url):
        self.call("POST", self._path("/url"), {"url": url})

    def run_async(self, script):
        return self.call("POST", self._path("/execute/async"), {"script": script, "args": []}, timeout=90)

    def network_events(self):
        entries = self.call("POST", self._path("/se/log"), {"type": "performance"})
        events = []
        for entry in entries or []:
            message = json.loads(entry["message"])["message"]
            if message.get("method", "").startswith("Network."):
                events.append(message)
        return events

    def quit(self):
        if self.session:
            try:
                self.call("DELETE", self._path(""), timeout=30)
            except (Failure, OSError):
                pass
            self.session = None


def requests_to(events, url):
    """What the browser saw of each request to url: the response headers and
    status (from the raw network answer), or the failure."""
    ids = {e["params"]["requestId"] for e in events
           if e["method"] == "Network.requestWillBeSent" and e["params"]["request"]["url"] == url}
    seen = {}
    for e in events:
        params = e["params"]
        request_id = params.get("requestId")
        if request_id not in ids:
            continue
        record = seen.setdefault(request_id, {})
        if e["method"] == "Network.requestWillBeSentExtraInfo":
            record["requestHeaders"] = {k.lower(): v for k, v in params.get("headers", {}).items()}
        elif e["method"] == "Network.responseReceivedExtraInfo":
            if params.get("blockedCookies"):
                record["blockedCookies"] = params["blockedCookies"]
            record["status"] = params.get("statusCode")
            record["headers"] = {k.lower(): v for k, v in params.get("headers", {}).items()}
        elif e["method"] == "Network.responseReceived" and "headers" not in record:
            record["status"] = params["response"]["status"]
            record["headers"] = {k.lower(): v for k, v in params["response"]["headers"].items()}
        elif e["method"] == "Network.loadingFailed":
            record["failure"] = params.get("errorText", "")
            if params.get("corsErrorStatus"):
                record["cors"] = params["corsErrorStatus"].get("corsError")
    return list(seen.values())


class BrowserTest:
    def __init__(self, options):
        self.options = options
        self.processes = Processes()
        self.page_servers = []
        self.drivers = []
        self.work = tempfile.mkdtemp(prefix="vumobrowser")
        # Kept until the test ends: no other test's program takes one before
        # the service or chromedriver listens there.
        self.reserved_ports = []
        self.service_port = self.reserve_port()
        self.daemon_log = os.path.join(self.work, "daemon.log")
        self.ca = os.path.join(self.work, "root", "Library", "Application Support", "Orlaxe", "Vumo-Service",
                               "configuration", "vumo-service-ca.crt")

    def reserve_port(self):
        reserved = ReservedPort()
        self.reserved_ports.append(reserved)
        return reserved.port

    # --- the service ---------------------------------------------------------

    def start_service(self, accepted_host):
        bin_dir = os.path.join(self.work, "bin")
        os.makedirs(os.path.join(bin_dir, "plugins"))
        for directory in ("cwd", "home"):
            os.makedirs(os.path.join(self.work, directory))
        daemon = os.path.join(bin_dir, os.path.basename(self.options.daemon))
        shutil.copy2(self.options.daemon, daemon)
        for plugin in (self.options.device_plugin, self.options.context_plugin):
            shutil.copy2(plugin, os.path.join(bin_dir, "plugins", os.path.basename(plugin)))
        with open(os.path.join(self.work, "hosts"), "w") as f:
            f.write("127.0.0.1 localhost\n")
        settings = os.path.join(self.work, "service.ini")
        with open(settings, "w") as f:
            f.write("[ch.orlaxe.vumo-service]\n")
            f.write("listen.port=%d\n" % self.service_port)
            f.write("listen.protocol=https\n")
            f.write("acceptedDomains=%s\n" % accepted_host.replace(".", "[.]"))
            # Keeps the device plug-in off the virtual readers other tests use.
            f.write("[ch.orlaxe.scard]\n")
            f.write("developer.supportedReadersFilter=NoSuchReader\n")

        env = dict(os.environ)
        for name in ("LISTEN_PID", "LISTEN_FDS", "LISTEN_FDNAMES"):
            env.pop(name, None)
        env.update({
            "OX_SETTINGS_INI_FILE": settings,
            "OX_SYSTEM_ROOT": os.path.join(self.work, "root"),
            "OX_HOSTS_FILE": os.path.join(self.work, "hosts"),
            "HOME": os.path.join(self.work, "home"),
            "XDG_CONFIG_HOME": os.path.join(self.work, "home", ".config"),
            "ASAN_OPTIONS": "detect_leaks=0",
            "LC_ALL": "C",
        })
        self.daemon = self.processes.start("daemon", [daemon, "-e"], self.daemon_log, env,
                                           cwd=os.path.join(self.work, "cwd"))
        self.wait_for_service()

    def service_request(self, path):
        """A request of our own, verified against the generated authority."""
        context = ssl.create_default_context(cafile=self.ca)
        connection = http.client.HTTPSConnection("127.0.0.1", self.service_port, context=context, timeout=10)
        try:
            connection.request("GET", path)
            response = connection.getresponse()
            response.read()
            return response.status
        finally:
            connection.close()

    def wait_for_service(self):
        end = time.monotonic() + 60
        last = None
        while time.monotonic() < end:
            if self.daemon.poll() is not None:
                raise Failure("the service exited with %s:\n%s" % (self.daemon.returncode, tail(self.daemon_log)))
            if os.path.exists(self.ca):
                try:
                    status = self.service_request("/vumo/reader/")
                    if status == 200:
                        return
                    last = "status %d" % status
                except (OSError, ssl.SSLError, http.client.HTTPException) as error:
                    last = error
            time.sleep(0.2)
        raise Failure("the service did not answer on port %d (%s):\n%s"
                      % (self.service_port, last, tail(self.daemon_log)))

    # --- the browser ---------------------------------------------------------

    def browser_home(self, name, trusted):
        """A user's home whose NSS database has the authority (installed by
        the install step) or is empty."""
        home = os.path.join(self.work, name)
        os.makedirs(home)
        if trusted:
            # A user's browsers are set up by that user: as root, the home's
            # owner runs the tool, from a copy it can read.
            prefix = []
            install_ca = self.options.install_ca
            if os.geteuid() == 0:
                os.chmod(self.work, 0o711)
                os.chown(home, 65534, 65534)
                install_ca = os.path.join(self.work, "install-ca.sh")
                shutil.copy(self.options.install_ca, install_ca)
                os.chmod(install_ca, 0o755)
                prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
            run = subprocess.run(prefix + ["bash", install_ca, "--authority", self.ca],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=dict(os.environ, HOME=home))
            if run.returncode != 0:
                raise Failure("install-ca.sh failed:\n" + run.stdout.decode(errors="replace"))
        else:
            os.makedirs(os.path.join(home, ".pki", "nssdb"))
            subprocess.run(["certutil", "-N", "-d", "sql:" + os.path.join(home, ".pki", "nssdb"),
                            "--empty-password"], check=True)
        return home

    def chromium_launcher(self):
        """Chromium as chromedriver starts it, but bound to die with
        chromedriver, should that be killed outright."""
        launcher = os.path.join(self.work, "chromium")
        if not os.path.exists(launcher):
            with open(launcher, "w") as f:
                if shutil.which("setpriv"):
                    f.write('#!/bin/sh\nexec setpriv --pdeathsig KILL -- "%s" "$@"\n' % self.options.chromium)
                else:
                    f.write('#!/bin/sh\nexec "%s" "$@"\n' % self.options.chromium)
            os.chmod(launcher, 0o755)
        return launcher

    def start_browser(self, name, home):
        port = self.reserve_port()
        log = os.path.join(self.work, name + "-chromedriver.log")
        env = dict(os.environ, HOME=home)
        for variable in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"):
            env.pop(variable, None)
        process = self.processes.start(name + "-chromedriver",
                                       [self.options.chromedriver, "--port=%d" % port], log, env)
        driver = WebDriver(port)
        self.drivers.append(driver)
        driver.wait_ready(process, log)
        driver.new_session(self.chromium_launcher(), os.path.join(self.work, name + "-profile"),
                           "MAP %s 127.0.0.1" % HOST_ALIAS)
        return driver

    def visit(self, driver, page_origin):
        service = "https://%s:%d" % (HOST_ALIAS, self.service_port)
        driver.open("%s/index.html?service=%s" % (page_origin, urllib.parse.quote(service, safe="")))
        report = driver.run_async("const done = arguments[arguments.length - 1];"
                                  "window.vumoReport.then(done, e => done({failed: 'page', error: String(e)}));")
        shown = driver.run_async("arguments[0](document.getElementById('report').textContent);")
        if json.loads(shown) != report:
            raise Failure("the page shows another report than it returned: %s" % shown)
        return report, service

    # --- the checks ----------------------------------------------------------

    @staticmethod
    def check_follower_cookie(report, polls):
        """The page keeps its own follower record: the cookie the first poll
        set comes back with the second, which is not given a new one."""
        check(report.get("firstPollStatus") == 200 and report.get("secondPollStatus") == 200
              and report.get("secondPoll", {}).get("note") == "changed",
              "the page could not follow its context: %s" % json.dumps(report))
        check(len(polls) == 2, "expected two polls of the context, saw %s" % polls)
        first, second = polls
        cookie = first.get("headers", {}).get("set-cookie", "")
        check(cookie.startswith("ContextClientID=") and "SameSite=None" in cookie and "Secure" in cookie,
              "the first poll set no cookie that crosses sites: %r" % cookie)
        client = cookie.split(";")[0]
        sent = second.get("requestHeaders", {}).get("cookie", "")
        check(client in [c.strip() for c in sent.split(";")],
              "the second poll did not send the client's cookie %r back: %r\n%s" % (client, sent, polls))
        check("set-cookie" not in second.get("headers", {}),
              "the second poll was taken for a new client: %s" % second)

    def run(self):
        pages = os.path.join(HERE, "page")
        accepted = PageServer(pages)
        refused = PageServer(pages)
        self.page_servers += [accepted, refused]
        # The filter accepts by host, so the refused page is another host of
        # the same machine rather than only another port.
        accepted_origin = "http://127.0.0.1:%d" % accepted.port
        refused_origin = "http://localhost:%d" % refused.port

        self.start_service("127.0.0.1")
        trusted = self.start_browser("trusted", self.browser_home("trusted-home", trusted=True))

        report, service = self.visit(trusted, accepted_origin)
        check(report.get("cardStatus") == 200 and isinstance(report.get("card", {}).get("cards"), list),
              "the accepted page did not get the card list: %s" % json.dumps(report))
        check("failed" not in report, "the accepted page failed: %s" % json.dumps(report))
        check(report.get("createStatus") == 200 and report.get("readStatus") == 200,
              "the accepted page could not create and read a context: %s" % json.dumps(report))
        created, read = report["created"], report["read"]
        check(created.get("_id") and created == read,
              "the context read back differs from the one created: %s" % json.dumps(report))
        check(read.get("note") == "from the browser" and read.get("patient", {}).get("name"),
              "the context lost what the page sent: %s" % json.dumps(read))
        events = trusted.network_events()
        seen = requests_to(events, service + "/vumo/card/")
        check(any(r.get("headers", {}).get("access-control-allow-origin") == accepted_origin for r in seen),
              "the service did not allow the accepted origin: %s" % seen)
        self.check_follower_cookie(report, requests_to(events, "%s/context/%s/event" % (service, created["_id"])))

        report, _ = self.visit(trusted, refused_origin)
        check(report.get("failed") == "card" and report.get("error", "").startswith("TypeError"),
              "the refused page was not stopped by the browser: %s" % json.dumps(report))
        seen = [r for r in requests_to(trusted.network_events(), service + "/vumo/card/") if "headers" in r]
        check(seen, "the browser saw no answer of the service to the refused page")
        for answer in seen:
            check("access-control-allow-origin" not in answer["headers"],
                  "the service allowed the refused origin: %s" % answer)
            check(answer.get("status") == 401, "the refused origin got %s, not 401" % answer.get("status"))
            check(answer.get("cors"), "the browser did not report a CORS failure: %s" % answer)
        trusted.quit()

        # Control: the same page in a browser that lacks the authority.
        untrusted = self.start_browser("untrusted", self.browser_home("untrusted-home", trusted=False))
        report, _ = self.visit(untrusted, accepted_origin)
        check(report.get("failed") == "card" and report.get("error", "").startswith("TypeError"),
              "without the authority the page still reached the service: %s" % json.dumps(report))
        failures = [r.get("failure", "") for r in requests_to(untrusted.network_events(), service + "/vumo/card/")]
        check(any(f.startswith("net::ERR_CERT_") for f in failures),
              "without the authority the fetch failed for another reason: %s" % failures)
        untrusted.quit()

        # The service took all of this without stumbling.
        check(self.daemon.poll() is None, "the service exited:\n" + tail(self.daemon_log))

    def close(self):
        for driver in self.drivers:
            driver.quit()
        self.processes.stop_all()
        self.processes.stop_leftovers(self.work)
        for server in self.page_servers:
            server.close()
        shutil.rmtree(self.work, ignore_errors=True)


def check(condition, message):
    if not condition:
        raise Failure(message)


def find(explicit, *candidates):
    for candidate in (explicit,) + candidates:
        if candidate and (os.path.isabs(candidate) and os.access(candidate, os.X_OK)):
            return candidate
        if candidate and not os.path.isabs(candidate) and shutil.which(candidate):
            return shutil.which(candidate)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--daemon", required=True)
    parser.add_argument("--device-plugin", required=True)
    parser.add_argument("--context-plugin", required=True)
    parser.add_argument("--install-ca", required=True)
    parser.add_argument("--chromium")
    parser.add_argument("--chromedriver")
    options = parser.parse_args()

    options.chromium = find(options.chromium, "chromium")
    options.chromedriver = find(options.chromedriver, "chromedriver")
    if not options.chromium or not options.chromedriver:
        print("SKIP: chromium and chromium-driver are not installed (scripts/install-deps.sh)")
        return SKIP
    if not shutil.which("certutil"):
        print("FAIL: certutil is missing (libnss3-tools, scripts/install-deps.sh)")
        return 1

    def on_signal(number, _frame):
        raise Deadline("stopped by signal %d" % number)

    def on_alarm(_number, _frame):
        raise Deadline("no result within %d s" % DEADLINE_SECONDS)

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(DEADLINE_SECONDS)

    test = BrowserTest(options)
    try:
        test.run()
        print("PASS: Chromium reached the service from the accepted origin only, and only with its authority")
        return 0
    except (Failure, Deadline) as error:
        print("FAIL: %s" % error)
        print("--- service log (last lines) ---\n" + tail(test.daemon_log, 30))
        return 1
    except Exception:
        print("FAIL: unexpected error\n" + traceback.format_exc())
        print("--- service log (last lines) ---\n" + tail(test.daemon_log, 30))
        return 1
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        test.close()


if __name__ == "__main__":
    sys.exit(main())
