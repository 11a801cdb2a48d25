#!/usr/bin/env python3
"""Time from the end of the program to its process being gone while a check
waits for a server that never answers.

Starts the real mirla under its own Xvfb (and openbox) with the shipped
Default skin and one account on a loopback listener that accepts and never
says a word (plain POP3: the check waits for the greeting; TLS: it waits in
the handshake), presses the check button, waits until the check's
connection has arrived, sends SIGTERM (the orderly shutdown, as the menu's
exit) and times until the process has ended. The check's own wait would be
the `timeout` setting (60 s here). Target: 200 ms.

usage: mirla-bench-quit [ROUNDS]
"""
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

MIRLA = "@MIRLA_BIN@"
SKINS = "@MIRLA_SKINS@"


def start_x():
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    display = ":" + xvfb.stdout.readline().decode().strip()
    wm = None
    if shutil.which("openbox"):
        wm = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=display),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
    return xvfb, wm, display


def one_round(display, work, security):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    port = listener.getsockname()[1]
    cfg = tempfile.mkdtemp(dir=work)
    shutil.copytree(SKINS, os.path.join(cfg, "skins"))
    with open(os.path.join(cfg, "Mirla.ini"), "wb") as f:
        f.write((f"current_skin = {cfg}/skins/Default/\r\nskin_dir = {cfg}/skins\r\n"
                 f"posX = 50\r\nposY = 50\r\ntimeout = 60000\r\nminutes = 30\r\n").encode())
    with open(os.path.join(cfg, "Accounts.ini"), "wb") as f:
        f.write((f"[Account1]\r\nacc_name = silent\r\nhost_name = 127.0.0.1\r\nuser_name = ann\r\n"
                 f"port_number = {port}\r\nsecurity = {security}\r\n").encode())
    run = os.path.join(cfg, "run")
    os.mkdir(run, 0o700)
    env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=run, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent")
    env.pop("QT_QPA_PLATFORM", None)
    proc = subprocess.Popen([MIRLA, "--config-dir", cfg], env=env, stderr=subprocess.DEVNULL)
    try:
        listener.settimeout(0.5)
        peer = None
        for _ in range(40):
            # The Default skin's connect button, then its check button.
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid)], env=env,
                                   capture_output=True, text=True).stdout.split()
            if found:
                geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", found[0]], env=env,
                                          capture_output=True, text=True).stdout
                g = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
                for dx in (148, 206):
                    subprocess.run(["xdotool", "mousemove", str(int(g["X"]) + dx), str(int(g["Y"]) + 22), "click", "1"],
                                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    time.sleep(0.3)
            try:
                peer, _ = listener.accept()
                break
            except socket.timeout:
                pass
        if peer is None:
            sys.exit("the check never connected")
        time.sleep(0.2)  # well inside the wait
        t0 = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        proc.wait(70)
        took = time.monotonic() - t0
        peer.close()
        return took
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        listener.close()


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    xvfb, wm, display = start_x()
    try:
        with tempfile.TemporaryDirectory() as work:
            for security, what in (("none", "waiting for the greeting"), ("tls", "in the TLS handshake")):
                times = [one_round(display, work, security) for _ in range(rounds)]
                print(f"SIGTERM to process gone, check {what}: median {statistics.median(times) * 1000:.0f} ms "
                      f"(min {min(times) * 1000:.0f}, max {max(times) * 1000:.0f}, {rounds} rounds; target 200 ms)")
    finally:
        for p in (wm, xvfb):
            if p:
                p.terminate()
                p.wait(5)
    return 0


if __name__ == "__main__":
    sys.exit(main())
