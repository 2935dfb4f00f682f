#!/usr/bin/env bash
# Installs what is missing, builds the maker's service as it is deployed (the service-release
# preset: optimised, without sanitizers) and starts it in the foreground; every argument goes to
# the service. Without arguments it listens on 127.0.0.1:8080, where the program's default build
# sends its requests, and keeps its SQLite file, the uploads and its two logs in
# ./ostrivex-service-data. Ctrl-C (or SIGTERM) stops it.
#   scripts/run-service.sh --admin-key-file ~/ostrivex-admin.key --version 8.5.2
# The host preset's build (build/host/service/ostrivex-service) is the test build, with sanitizers:
# never the one to deploy.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
(
  cd "$root"
  scripts/install-deps.sh
  scripts/build-sqlite.sh >/dev/null
  cmake --preset service-release >/dev/null
  cmake --build build/service-release --target ostrivex_service -j "${OX_JOBS:-$(nproc)}" >/dev/null
)
exec "$root/build/service-release/service/ostrivex-service" "$@"
