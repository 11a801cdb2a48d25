#!/usr/bin/env python3
"""CPU cost of the status-line scroller on the real window.

Starts the real mirla under its own Xvfb (and openbox when installed) with
the shipped skin, once per scroll speed, lets it settle, then reads the
process's CPU time from /proc/<pid>/stat over a measuring window and prints
it as a percentage of one core. Targets: speed 2 (5 ms ticks) under 3 %,
speed 0 (30 ms ticks) under 1 %.

usage: mirla-bench-scroll-cpu [SECONDS] [SKIN]
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

MIRLA = "@MIRLA_BIN@"
SKINS = "@MIRLA_SKINS@"
TARGETS = {2: 3.0, 0: 1.0}


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the line, 12 and 13 after ")".
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def start_x():
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    display = ":" + xvfb.stdout.readline().decode().strip()
    wm = None
    if shutil.which("openbox"):
        wm = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=display),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
    return xvfb, wm, display


def measure(display, xvfb_pid, speed, seconds, skin, work):
    cfg = os.path.join(work, f"speed{speed}")
    shutil.copytree(SKINS, os.path.join(cfg, "skins"))
    with open(os.path.join(cfg, "Mirla.ini"), "wb") as f:
        f.write((f"current_skin = {cfg}/skins/{skin}/\r\nskin_dir = {cfg}/skins\r\n"
                 f"speed = {speed}\r\nmin_scroll = 20\r\ndisablescroll = 0\r\nposX = 50\r\nposY = 50\r\n").encode())
    run = os.path.join(cfg, "run")
    os.mkdir(run, 0o700)
    env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=run)
    env.pop("QT_QPA_PLATFORM", None)
    proc = subprocess.Popen([MIRLA, "--config-dir", cfg], env=env)
    try:
        time.sleep(3)  # start-up and first paint are not the scroller's cost
        if proc.poll() is not None:
            sys.exit(f"mirla ended early with code {proc.returncode}")
        c0, x0, t0 = cpu_seconds(proc.pid), cpu_seconds(xvfb_pid), time.monotonic()
        time.sleep(seconds)
        c1, x1, t1 = cpu_seconds(proc.pid), cpu_seconds(xvfb_pid), time.monotonic()
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait(10)
    return 100.0 * (c1 - c0) / (t1 - t0), 100.0 * (x1 - x0) / (t1 - t0)


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 20.0
    skin = sys.argv[2] if len(sys.argv) > 2 else "Default"
    xvfb, wm, display = start_x()
    failed = False
    try:
        with tempfile.TemporaryDirectory() as work:
            for speed in (2, 0):
                pct, server = measure(display, xvfb.pid, speed, seconds, skin, work)
                ok = pct < TARGETS[speed]
                failed |= not ok
                print(f"speed {speed}: mirla {pct:.2f} % of one core over {seconds:g} s "
                      f"(target < {TARGETS[speed]:g} %) {'ok' if ok else 'OVER TARGET'}; "
                      f"X server meanwhile {server:.2f} %")
    finally:
        for p in (wm, xvfb):
            if p:
                p.terminate()
                p.wait(5)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
