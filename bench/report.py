#!/usr/bin/env python3
"""Reads what bench/run.sh collected in its work directory and prints the table.

    report.py WORKDIR

Ratio is always value / reference: above 1 for times means slower than the
floor or ceiling, below 1 for requests per second means fewer.
"""
import json
import os
import re
import statistics
import sys

work = sys.argv[1]
rows = []


def path(name):
    return os.path.join(work, name)


def row(figure, value, reference="", ratio=None):
    rows.append((figure, value, reference, "" if ratio is None else f"{ratio:.2f}"))


def samples(name, key):
    values = []
    if os.path.exists(path(name)):
        with open(path(name)) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2 and parts[0] == key:
                    values.append(float(parts[1]))
    return values


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def benchmark_medians(name):
    """Google Benchmark output: run name -> (median real time in us, the run's entry)."""
    runs = {}
    for bench in json.load(open(path(name)))["benchmarks"]:
        if bench.get("run_type") == "aggregate" and bench.get("aggregate_name") != "median":
            continue
        run = bench.get("run_name", bench["name"]).split("_median")[0]
        unit = {"ns": 0.001, "us": 1.0, "ms": 1000.0}[bench.get("time_unit", "us")]
        runs[run] = (bench["real_time"] * unit, bench)
    return runs


def ms(value):
    return f"{value:.1f} ms"


# --- card road ---------------------------------------------------------------
road = samples("road.txt", "insert_ms")
road_seen = samples("road.txt", "seen_ms")
removal = samples("road.txt", "remove_ms")
floor = samples("floor.txt", "floor_ms")
floor_seen = samples("floor.txt", "seen_ms")
apdus = samples("floor.txt", "apdus")
count = f"{int(apdus[0])} APDUs" if apdus else "APDUs"


def lost(name):
    if not os.path.exists(path(name)):
        return 0
    return sum(1 for line in open(path(name)) if line.startswith("lost "))


lost_road, lost_floor = lost("road.txt"), lost("floor.txt")
lost_note = f", cycles lost: {lost_road} + {lost_floor} on the floor" if lost_road or lost_floor else ""
for mine, bare, start in ((road, floor, "insertion"), (road_seen, floor_seen, "card taken by the reader")):
    if not mine:
        row("Card road", "not measured (see the log above)")
        break
    for label, fraction in (("median", 0.5), ("p90", 0.9)):
        value = percentile(mine, fraction)
        figure = f"Card road: {start} -> context long poll, {label} (n={len(mine)}{lost_note})"
        if bare:
            reference = percentile(bare, fraction)
            row(figure, ms(value), f"PC/SC alone, {count}: {ms(reference)}", value / reference)
        else:
            row(figure, ms(value), "floor missing")
apdu = samples("floor.txt", "apdu_ms")
if apdu:
    row(f"  floor alone: PC/SC reports the card -> last of the {count}, median", ms(statistics.median(apdu)))
if removal:
    row("Card road: removal -> card content cleared, median", ms(statistics.median(removal)))

# --- HTTP ----------------------------------------------------------------------
UNITS = {"us": 0.001, "ms": 1.0, "s": 1000.0}


def wrk(name):
    if not os.path.exists(path(name)):
        return None
    text = open(path(name)).read()
    result = {}
    rate = re.search(r"Requests/sec:\s+([\d.]+)", text)
    result["rps"] = float(rate.group(1)) if rate else 0.0
    for pct in ("50", "99"):
        found = re.search(rf"^\s+{pct}(?:\.000)?%\s+([\d.]+)(us|ms|s)\s*$", text, re.M)
        result[pct] = float(found.group(1)) * UNITS[found.group(2)] if found else float("nan")
    bad = re.search(r"Non-2xx or 3xx responses:\s+(\d+)", text)
    errors = re.search(r"Socket errors: (.*)", text)
    result["notes"] = []
    if bad:
        result["notes"].append(f"{bad.group(1)} non-2xx")
    if errors:
        result["notes"].append("socket errors: " + errors.group(1).strip())
    return result


def wrk_median(prefix):
    runs = []
    index = 1
    while True:
        run = wrk(f"{prefix}-{index}.txt")
        if not run:
            break
        runs.append(run)
        index += 1
    if not runs:
        return None
    result = {key: statistics.median(run[key] for run in runs) for key in ("rps", "50", "99")}
    result["notes"] = sorted({note for run in runs for note in run["notes"]})
    result["runs"] = len(runs)
    return result


for target, label in (("context", "GET /context/<id>"), ("reader", "GET /vumo/reader/")):
    for connections in (1, 16, 64):
        service = wrk_median(f"wrk-service-{target}-{connections}")
        nginx = wrk_median(f"wrk-nginx-{target}-{connections}")
        if not service or not nginx:
            row(f"HTTP {label}, {connections} conn", "not measured")
            continue
        note = f" ({'; '.join(service['notes'])})" if service["notes"] else ""
        row(f"HTTP {label}, {connections} conn: requests/s{note}", f"{service['rps']:,.0f}",
            f"nginx: {nginx['rps']:,.0f}", service["rps"] / nginx["rps"] if nginx["rps"] else None)
        for pct in ("50", "99"):
            row(f"HTTP {label}, {connections} conn: latency p{pct}", f"{service[pct]:.3f} ms",
                f"nginx: {nginx[pct]:.3f} ms", service[pct] / nginx[pct] if nginx[pct] else None)

# --- fan-out and memory -----------------------------------------------------------
if os.path.exists(path("fanout.json")):
    fan = json.load(open(path("fanout.json")))
    row(f"Long-poll fan-out: last of {fan['clients']} clients answered ({fan['answered']} with 200)",
        ms(fan["last_ms"]), f"first answer: {ms(fan['first_ms'])}")
else:
    fan = None
    row("Long-poll fan-out", "not measured (see the log above)")

rss = {}
if os.path.exists(path("rss.txt")):
    for line in open(path("rss.txt")):
        name, value = line.split()
        rss[name] = int(value)
if fan:
    rss.setdefault("waiting", fan["rss_waiting_kb"])
idle = rss.get("idle")
for key, label in (("idle", "idle"), ("waiting", f"with {fan['clients'] if fan else 1000} clients waiting"),
                   ("answered", "after the fan-out was answered"), ("after", "after the 100,000 requests"),
                   ("trimmed", "then after malloc_trim(0) (through gdb)")):
    if key in rss:
        reference = f"idle: {idle / 1024:.1f} MiB" if idle and key != "idle" else ""
        ratio = rss[key] / idle if idle and key != "idle" else None
        label_full = (f"after {rss['requests']:,} requests (wrk)" if key == "after" and "requests" in rss
                      else label)
        row(f"Service VmRSS {label_full}", f"{rss[key] / 1024:.1f} MiB", reference, ratio)

if os.path.exists(path("abandon.json")):
    gone = json.load(open(path("abandon.json")))
    before = gone["before_kb"]
    for key, label in (("halves_held_kb", f"while {min(50, gone['clients'])} half-sent 2 MiB bodies are in flight"),
                       ("polls_held_kb", f"while {gone['polls']} long polls wait on no context")):
        row(f"Service VmRSS {label}", f"{gone[key] / 1024:.1f} MiB", f"before: {before / 1024:.1f} MiB",
            gone[key] / before)
    if "abandoned" in rss:
        row(f"Service VmRSS after their clients left ({gone['clients']:,} + {gone['polls']:,})",
            f"{rss['abandoned'] / 1024:.1f} MiB", f"before: {before / 1024:.1f} MiB", rss["abandoned"] / before)
else:
    row("Clients that leave", "not measured (see the log above)")

# --- the library's reader-status request ----------------------------------------------
status = {}
if os.path.exists(path("readerstatus.txt")):
    for line in open(path("readerstatus.txt")):
        name, value = line.split()
        status[name] = float(value)
if "request_mean_us" in status:
    count = f"{int(status['requests']):,}"
    for stat, label in (("mean", "mean"), ("p99", "p99")):
        mine, bare = status[f"request_{stat}_us"], status[f"floor_{stat}_us"]
        row(f"Library reader-status request ({count}), {label}", f"{mine:,.0f} us",
            f"bare QNetworkAccessManager GET: {bare:,.0f} us", mine / bare)
    before = status["rss_before_kb"]
    for key, label in (("rss_after_kb", "after the requests"), ("rss_trimmed_kb", "then after malloc_trim(0)")):
        row(f"Library client VmRSS {label} ({int(status['replies_left'])} replies left)",
            f"{status[key] / 1024:.1f} MiB", f"before: {before / 1024:.1f} MiB", status[key] / before)
else:
    row("Library reader-status request", "not measured (see the log above)")

# --- the web-service provider's loops, idle ----------------------------------------
def idle_run(name):
    figures, routes = {}, {}
    if os.path.exists(path(name)):
        for line in open(path(name)):
            parts = line.split()
            if len(parts) == 2:
                figures[parts[0]] = float(parts[1])
            elif len(parts) == 3 and parts[0] == "route":
                routes[parts[1]] = int(parts[2])
    return figures, routes


loops, loop_routes = idle_run("provideridle.txt")
floor_run, _ = idle_run("provideridle-floor.txt")
if "cpu_ms" in loops and "cpu_ms" in floor_run:
    minutes = loops["seconds"] / 60.0
    per_minute = lambda count: count / minutes if minutes else float("nan")
    row(f"Provider loops, idle service, {loops['seconds']:.0f} s: CPU time per minute",
        f"{loops['cpu_ms'] / minutes:,.1f} ms",
        f"without initialize: {floor_run['cpu_ms'] / (floor_run['seconds'] / 60.0):,.1f} ms",
        loops["cpu_ms"] / floor_run["cpu_ms"] * floor_run["seconds"] / loops["seconds"] if floor_run["cpu_ms"] else None)
    detail = ", ".join(f"{route} {per_minute(count):.1f}" for route, count in sorted(loop_routes.items()))
    row(f"Provider loops, idle service: requests per minute ({detail})", f"{per_minute(loops['requests']):.1f}",
        f"without initialize: {floor_run['requests'] / (floor_run['seconds'] / 60.0):.1f}")
else:
    row("Provider loops, idle service", "not measured (see the log above)")

# --- the library's context link -------------------------------------------------------
link_change = samples("contextlink.txt", "change_ms")
link_floor = samples("contextlink.txt", "floor_ms")
if link_change and link_floor:
    for label, fraction in (("median", 0.5), ("p95", 0.95)):
        value, reference = percentile(link_change, fraction), percentile(link_floor, fraction)
        row(f"Context link: PUT of the card content -> cardContentChanged, {label} (n={len(link_change)})",
            f"{value:.2f} ms", f"bare HTTPS GET of the context: {reference:.2f} ms", value / reference)
    failed = samples("contextlink.txt", "failures")
    if failed and failed[0]:
        row("  context link: changes not announced or requests failed", f"{int(failed[0])}")
else:
    row("Context link", "not measured (see the log above)")

# --- FHIR mapping -----------------------------------------------------------------
if os.path.exists(path("fhir.json")):
    times = {}
    sizes = {}
    for name, (time, bench) in benchmark_medians("fhir.json").items():
        times[name] = time
        sizes[name.split("_")[0]] = int(bench.get("json_bytes", 0))
    for doc, label in (("CardBundle", "card bundle"), ("LargeContext", "large context")):
        size = f"{sizes.get(doc, 0) / 1024:.1f} KiB"
        for mine, bare, verb, bare_verb in (("Read", "Parse", "read (parse + FHIR readers)", "QJsonDocument parse"),
                                            ("Write", "Serialise", "write (FHIR writers + serialise)",
                                             "QJsonDocument serialise")):
            a, b = times.get(f"{doc}_{mine}"), times.get(f"{doc}_{bare}")
            if a is None or b is None:
                continue
            row(f"FHIR {label} ({size}): {verb}", f"{a:,.1f} us", f"{bare_verb}: {b:,.1f} us", a / b)
else:
    row("FHIR mapping", "not measured (see the log above)")

# --- search lists -------------------------------------------------------------------
if os.path.exists(path("searchlist.json")):
    runs = benchmark_medians("searchlist.json")
    for size in (1000, 10000):
        mine, bare = runs.get(f"Typing_FilteredSearchList/{size}"), runs.get(f"Typing_Floor/{size}")
        if not mine or not bare:
            continue
        a = mine[0] / mine[1].get("keystrokes", 1)
        b = bare[0] / bare[1].get("keystrokes", 1)
        row(f"Search filter, {size:,} hits: one keystroke, mean over a typed name's prefixes", f"{a:,.1f} us",
            f"QSortFilterProxyModel: {b:,.1f} us", a / b)
    floor = runs.get("Update_ResetFloor")
    for name, label in (("Update_Unchanged", "unchanged"), ("Update_OneChanged", "one name changed"),
                        ("Update_AllReplaced", "every id replaced")):
        if name in runs and floor:
            row(f"Search list, 10,000 hits: update, {label}", f"{runs[name][0]:,.1f} us",
                f"rebuild by model reset: {floor[0]:,.1f} us", runs[name][0] / floor[0])
else:
    row("Search lists", "not measured (see the log above)")
# --- profile matching --------------------------------------------------------------
if os.path.exists(path("profilematch.json")):
    runs = {name: time for name, (time, _) in benchmark_medians("profilematch.json").items()}
    for size in (10, 100, 1000):
        mine, bare = runs.get(f"Keystroke_Repository/{size}"), runs.get(f"Keystroke_Floor/{size}")
        if mine is None or not bare:
            continue
        row(f"Profile matching, {size:,} profiles: one SET_INPUT keystroke", f"{mine:,.1f} us",
            f"bare case-insensitive scan: {bare:,.1f} us", mine / bare)
else:
    row("Profile matching", "not measured (see the log above)")
# --- global hot key ------------------------------------------------------------------
hotkey = samples("hotkey.txt", "hotkey_ms")
hotkey_floor = samples("hotkey-floor.txt", "floor_ms")
if hotkey and hotkey_floor:
    for label, fraction in (("median", 0.5), ("p90", 0.9)):
        value, reference = percentile(hotkey, fraction), percentile(hotkey_floor, fraction)
        row(f"Hot key: Control+Space -> window shown, {label} (n={len(hotkey)})", f"{value:.2f} ms",
            f"focused window's QShortcut: {reference:.2f} ms", value / reference)
else:
    row("Hot key", "not measured (see the log above)")

# --- search-bar window ------------------------------------------------------------------
def window_samples(name):
    """(mode, kind, matches) -> [ms] from lines "<mode>_ms <kind> <matches> <ms>"."""
    found = {}
    if os.path.exists(path(name)):
        for line in open(path(name)):
            parts = line.split()
            if len(parts) == 4 and parts[0].endswith("_ms"):
                found.setdefault((parts[0][:-3], parts[1], int(parts[2])), []).append(float(parts[3]))
    return found


typing = window_samples("searchbar-typing.txt")
showing = window_samples("searchbar-show.txt")
if typing or showing:
    for matches in (100, 1000, 5000):
        for kind, label in (("first", "first key, panel opens on them"), ("next", "next key, half of them stay")):
            mine, bare = typing.get(("typing", kind, matches)), typing.get(("typingfloor", kind, matches))
            if not mine or not bare:
                row(f"Search-bar window, {matches:,} matches: {label}", "not measured")
                continue
            value, reference = statistics.median(mine), statistics.median(bare)
            row(f"Search-bar window, {matches:,} matches: {label} -> frame with the list, median (n={len(mine)})",
                ms(value), f"ListView over QSortFilterProxyModel: {ms(reference)}", value / reference)
    mine, bare = showing.get(("show", "show", 0)), showing.get(("showfloor", "show", 0))
    if mine and bare:
        value, reference = statistics.median(mine), statistics.median(bare)
        row(f"Search-bar window: visible -> first frame, median (n={len(mine)})", ms(value),
            f"empty frameless window: {ms(reference)}", value / reference)
else:
    row("Search-bar window", "not measured (see the log above)")

# --- profile store start-up -------------------------------------------------------------
profiles_line = open(path("profiles.txt")).read() if os.path.exists(path("profiles.txt")) else ""
m = re.search(r"initialize, (\d+) profiles x (\d+) file credentials: ([\d.]+) ms; floor, identifier "
              r"credentials: ([\d.]+) ms", profiles_line)
if m:
    files, identifiers = float(m.group(3)), float(m.group(4))
    row(f"Profile store start-up, {m.group(1)} profiles x {m.group(2)} file credentials", f"{files:,.1f} ms",
        f"identifier credentials: {identifiers:,.1f} ms", files / identifiers if identifiers else 0.0)
else:
    row("Profile store start-up", "not measured (see the log above)")
# --- message inbox -----------------------------------------------------------------
inbox_text = open(path("inbox.txt")).read() if os.path.exists(path("inbox.txt")) else ""
inbox_lines = re.findall(r"inbox, (\d+) messages, ([a-z ]+): load ([\d.]+) ms; delivery ([\d.]+) ms; floor, "
                         r"serialise and write ([\d.]+) ms", inbox_text)
for size, stamps, load, delivery, floor in inbox_lines:
    load, delivery, floor = float(load), float(delivery), float(floor)
    row(f"Inbox load at start, {int(size):,} messages, {stamps}", f"{load:,.1f} ms",
        f"serialise and write: {floor:,.1f} ms", load / floor if floor else 0.0)
    row(f"Inbox delivery of one message, {int(size):,} stored, {stamps}", f"{delivery:,.1f} ms",
        f"serialise and write: {floor:,.1f} ms", delivery / floor if floor else 0.0)
if not inbox_lines:
    row("Message inbox", "not measured (see the log above)")
# --- certificate enrolment ---------------------------------------------------------
enrolment = samples("enrolment.txt", "enrolment_ms")
enrolment_floor = samples("enrolment.txt", "floor_ms")
enrolment_stall = samples("enrolment.txt", "enrolment_stall_ms")
floor_stall = samples("enrolment.txt", "floor_stall_ms")
if enrolment and enrolment_floor:
    value, reference = statistics.median(enrolment), statistics.median(enrolment_floor)
    row(f"Certificate enrolment against the fake vendor, median (n={len(enrolment)})", ms(value),
        f"its openssl commands bare: {ms(reference)}", value / reference)
    value, reference = max(enrolment_stall), max(floor_stall)
    row(f"Certificate enrolment: longest main-thread stall (10 ms timer), worst of {len(enrolment_stall)}",
        ms(value), f"while the bare commands run: {ms(reference)}", value / reference if reference else None)
    enrolment_net = samples("enrolment.txt", "enrolment_stall_net_ms")
    floor_net = samples("enrolment.txt", "floor_stall_net_ms")
    if enrolment_net and floor_net:
        value, reference = max(enrolment_net), max(floor_net)
        row(f"Certificate enrolment: the same less run-queue waits, worst of {len(enrolment_net)}", ms(value),
            f"while the bare commands run: {ms(reference)}", value / reference if reference else None)
else:
    row("Certificate enrolment", "not measured (see the log above)")

# --- the user interface as a whole ------------------------------------------------------
ui_rows = []
start_floor = samples("ui-start.txt", "start_floor_ms")
start_library = samples("ui-start.txt", "start_library_ms")
ui_card = samples("ui-card.txt", "card_window_ms")
ui_road = samples("ui-card.txt", "card_road_ms")
ui_memory = {}
if os.path.exists(path("ui-memory.txt")):
    for line in open(path("ui-memory.txt")):
        parts = line.split()
        if len(parts) == 2:
            ui_memory[parts[0]] = int(parts[1])
main_rows, rows = rows, ui_rows
if start_floor and start_library:
    value, reference = statistics.median(start_library), statistics.median(start_floor)
    row(f"Start: Application() -> initialize -> search bar shown, first frame, median (n={len(start_library)})",
        ms(value), f"bare Controls window, engine load -> first frame: {ms(reference)}", value / reference)
    for key, label in (("start_construct_ms", "constructing Application"), ("start_initialize_ms", "initialize")):
        part = samples("ui-start.txt", key)
        if part:
            row(f"  of which {label}, median", ms(statistics.median(part)))
    row("Start: first run in the process (cold)", ms(start_library[0]),
        f"bare window's first run: {ms(start_floor[0])}", start_library[0] / start_floor[0])
else:
    row("UI start", "not measured (see the log above)")
if ui_card and ui_road:
    lost_cards = lost("ui-card.txt")
    lost_text = f", cycles lost: {lost_cards}" if lost_cards else ""
    for label, fraction in (("median", 0.5), ("p90", 0.9)):
        value, reference = percentile(ui_card, fraction), percentile(ui_road, fraction)
        row(f"Card: insertion -> first frame with \"patientName\" showing it, {label} (n={len(ui_card)}{lost_text})",
            ms(value), f"service's card road, same cycles: {ms(reference)}", value / reference)
    if len(ui_card) == len(ui_road):
        row("  of which after the service's answer (each cycle's frame - its long-poll answer), median",
            ms(statistics.median(w - r for w, r in zip(ui_card, ui_road))))
else:
    row("UI card to window", "not measured (see the log above)")
tray_floor = samples("ui-tray.txt", "tray_floor_ms")
tray_vumo = samples("ui-tray.txt", "tray_vumo_ms")
if tray_floor and tray_vumo:
    value, reference = statistics.median(tray_vumo), statistics.median(tray_floor)
    row(f"Vumo: process start -> tray icon embedded in trayer, median (n={len(tray_vumo)})", ms(value),
        f"bare QSystemTrayIcon program: {ms(reference)}", value / reference)
    row("  first start", ms(tray_vumo[0]), f"bare program's first: {ms(tray_floor[0])}", tray_vumo[0] / tray_floor[0])
else:
    row("Vumo start to tray icon", "not measured (see the log above)")
bare_kb = ui_memory.get("bare_rss_kb")
idle_kb = ui_memory.get("vumo_idle_rss_kb")
if bare_kb and idle_kb:
    mib = lambda kb: f"{kb / 1024:.1f} MiB"
    row("Vumo VmRSS, idle, 10 s after its tray icon appeared", mib(idle_kb),
        f"bare Qt program, 10 s after its window appeared: {mib(bare_kb)}", idle_kb / bare_kb)
    cycles = ui_memory.get("cards_cycles", 0)
    for key, label in (("vumo_cards_rss_kb", f"right after {cycles} card insertions and removals"),
                       ("vumo_settled_rss_kb", "10 s later")):
        if key in ui_memory:
            row(f"Vumo VmRSS, {label}", mib(ui_memory[key]), f"idle: {mib(idle_kb)}; bare window: {mib(bare_kb)}",
                ui_memory[key] / idle_kb)
else:
    row("UI memory", "not measured (see the log above)")
rows = main_rows

# --- soak ----------------------------------------------------------------------------
soak_rows = []
soak = {}
if os.path.exists(path("soak.txt")):
    for line in open(path("soak.txt")):
        parts = line.split()
        if len(parts) == 2:
            soak[parts[0]] = int(parts[1])
if "soak_start_rss_kb" in soak:
    main_rows, rows = rows, soak_rows
    start = {k: soak.get(f"soak_start_{k}") for k in ("rss_kb", "fds", "threads")}
    for moment in ("start", "middle", "end"):
        if f"soak_{moment}_rss_kb" not in soak:
            row(f"Vumo at the {moment}", "not measured (see the log above)")
            continue
        rss, fds, threads = (soak[f"soak_{moment}_{k}"] for k in ("rss_kb", "fds", "threads"))
        row(f"Vumo at the {moment}: VmRSS / open descriptors / threads", f"{rss / 1024:.1f} MiB / {fds} / {threads}",
            "" if moment == "start" else f"start: {start['rss_kb'] / 1024:.1f} MiB / {start['fds']} / {start['threads']}",
            None if moment == "start" else rss / start["rss_kb"])
    row("Load: cards / context changes / failed seconds",
        f"{soak.get('soak_cards', 0)} / {soak.get('soak_changes', 0)} / {soak.get('soak_failures', 0)}")
    rows = main_rows


def print_table(title, table):
    header = ("Figure", "Value", "Floor / ceiling", "Ratio")
    widths = [max(len(r[i]) for r in table + [header]) for i in range(4)]
    line = "  ".join("-" * w for w in widths)
    if title:
        print(title)
    print(line)
    print("  ".join(h.ljust(w) for h, w in zip(header, widths)))
    print(line)
    for r in table:
        print("  ".join([r[0].ljust(widths[0]), r[1].rjust(widths[1]), r[2].ljust(widths[2]), r[3].rjust(widths[3])]))
    print(line)


print_table("", rows)
print("Ratio = value / reference (times: how many times the floor or ceiling; requests/s and memory: fraction).")
print("HTTP figures: median of the wrk runs; nginx runs one worker process.")
print()
print_table("User interface (Xvfb, software scene graph; the library against the service above)", ui_rows)
print("Memory ratios: value / the reference named first.")
if soak_rows:
    print()
    print_table(f"Soak: Vumo for {soak.get('soak_minutes', '?')} minutes, a card every 10 s, "
                "another client's context change every second", soak_rows)
    print("Ratio: VmRSS / VmRSS at the start.")
