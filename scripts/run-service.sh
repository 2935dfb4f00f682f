#!/usr/bin/env bash
# Installs what is missing, builds the maker's service (host preset) and starts it in the
# foreground; every argument goes to the service. Without arguments it listens on 127.0.0.1:8080,
# where the program's default build sends its requests, and keeps its SQLite file and the uploads
# in ./ostrivex-service-data. Ctrl-C (or SIGTERM) stops it.
#   scripts/run-service.sh --admin-key-file ~/ostrivex-admin.key --version 8.5.2
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
(
  cd "$root"
  scripts/install-deps.sh
  scripts/build-sqlite.sh >/dev/null
  cmake --preset host -B build/host >/dev/null
  cmake --build build/host --target ostrivex_service -j "${OX_JOBS:-6}" >/dev/null
)
exec "$root/build/host/service/ostrivex-service" "$@"
