#!/usr/bin/env bash
# Installs the system packages the build needs, and only those that are
# missing: a C++20 compiler with its sanitizer runtimes, the interpreter's
# headers, venv, and the libraries the areas link: zlib (archives), SLEEF
# (vector transcendentals), Highway (sorting) and OpenBLAS (matrix products).
set -euo pipefail

PYTHON=${PYTHON:-python3}
need=()
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v "$PYTHON" >/dev/null 2>&1 || need+=(python3)
if command -v "$PYTHON" >/dev/null 2>&1; then
  "$PYTHON" - <<'PY' || need+=(python3-dev)
import os, sys, sysconfig
sys.exit(0 if os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")) else 1)
PY
  "$PYTHON" -c "import venv, ensurepip" >/dev/null 2>&1 || need+=(python3-venv)
fi
[ -e /usr/include/zlib.h ] || need+=(zlib1g-dev)
for pkg in libsleef-dev libhwy-dev libopenblas-dev; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || need+=("$pkg")
done
command -v pkg-config >/dev/null 2>&1 || need+=(pkg-config)
if [ -n "$(command -v g++ || true)" ] && [ ! -e "$(g++ -print-file-name=libasan.so)" ]; then
  need+=(libasan8)
fi

if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing system packages: ${need[*]} (run as root, or install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi
