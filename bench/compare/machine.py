"""What the comparison ran on, and how busy the machine was."""

import os
import platform
import subprocess


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    mem_kb = 0
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                mem_kb = int(line.split()[1])
    return {"cpu": model, "nproc": os.cpu_count(), "kernel": platform.release(),
            "memory_gb": mem_kb / 1024.0 / 1024.0}


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def filesystem_of(path):
    try:
        out = subprocess.run(["df", "-T", path], capture_output=True, text=True).stdout
        return out.splitlines()[1].split()[1]
    except (OSError, IndexError):
        return "unknown"
