#!/usr/bin/env bash
# Makes the Debian package from the install preset (the programs alone, built
# on every core) with CPack; prints its path, for `apt install ./PATH`.
#   scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset install >/dev/null
cmake --build --preset install
rm -rf build-install/package
(cd build-install && cpack -G DEB -B "$PWD/package" >/dev/null)
ls "$PWD"/build-install/package/vantorel_*.deb
