#!/usr/bin/env bash
# Prints deb822 "deb-src" entries made from the machine's own "deb" entries of its Debian release:
# the same URIs, suites, components and keyring, so source packages come from whatever mirror the
# machine is configured with. Entries of other suites (third-party repositories, which often carry
# no sources) are left out.
#   scripts/deb-src-entries.sh [ROOT]    ROOT (default /) holds etc/os-release and etc/apt
# Exits 1 with a message when no entry of the release is found.
set -euo pipefail

root=${1:-/}
root=${root%/}
codename=$(. "$root/etc/os-release" 2>/dev/null && echo "${VERSION_CODENAME:-}")
if [ -z "$codename" ]; then
  echo "deb-src-entries: no VERSION_CODENAME in $root/etc/os-release" >&2
  exit 1
fi

# apt reads sources.list, *.list and *.sources only (not *.disabled and the like).
one_line=()
[ -f "$root/etc/apt/sources.list" ] && one_line+=("$root/etc/apt/sources.list")
deb822=()
for f in "$root"/etc/apt/sources.list.d/*; do
  case $f in
    *.list) [ -f "$f" ] && one_line+=("$f") ;;
    *.sources) [ -f "$f" ] && deb822+=("$f") ;;
  esac
done

# Both readers print one stanza per usable entry; the suites are narrowed to the release's own.
entries=$(
  {
    if [ ${#one_line[@]} -gt 0 ]; then
      awk -v codename="$codename" '
        function keep(s) { return s == codename || index(s, codename "-") == 1 }
        {
          sub(/#.*/, "")
          if ($1 != "deb") next
          i = 2; signed = ""; arch = ""
          if ($2 ~ /^\[/) {
            # Options: [key=value key=value], possibly spread over several fields.
            opts = ""
            for (; i <= NF; i++) { opts = opts " " $i; if ($i ~ /\]$/) { i++; break } }
            gsub(/[\[\]]/, "", opts)
            n = split(opts, parts, " ")
            for (j = 1; j <= n; j++) {
              if (parts[j] ~ /^signed-by=/) { signed = substr(parts[j], 11); gsub(/,/, " ", signed) }
              if (parts[j] ~ /^arch=/) { arch = substr(parts[j], 6); gsub(/,/, " ", arch) }
            }
          }
          uri = $i; suite = $(i + 1)
          if (uri == "" || suite == "" || !keep(suite)) next
          comps = ""
          for (j = i + 2; j <= NF; j++) comps = comps (comps == "" ? "" : " ") $j
          print "Types: deb-src"
          print "URIs: " uri
          print "Suites: " suite
          if (comps != "") print "Components: " comps
          if (signed != "") print "Signed-By: " signed
          if (arch != "") print "Architectures: " arch
          print ""
        }' "${one_line[@]}"
    fi
    if [ ${#deb822[@]} -gt 0 ]; then
      awk -v codename="$codename" '
        function keep(s) { return s == codename || index(s, codename "-") == 1 }
        function flush(   n, j, parts, suites, k) {
          if (nf > 0 && has_deb && enabled) {
            n = split(field["suites"], parts, " ")
            suites = ""
            for (j = 1; j <= n; j++) if (keep(parts[j])) suites = suites (suites == "" ? "" : " ") parts[j]
            if (suites != "" && field["uris"] != "") {
              print "Types: deb-src"
              print "URIs: " field["uris"]
              print "Suites: " suites
              for (k = 1; k <= nf; k++) {
                if (order[k] == "types" || order[k] == "uris" || order[k] == "suites" || order[k] == "enabled") continue
                printf "%s", raw[order[k]]
              }
              print ""
            }
          }
          delete field; delete raw; nf = 0; has_deb = 0; enabled = 1; last = ""
        }
        BEGIN { nf = 0; has_deb = 0; enabled = 1; last = "" }
        FNR == 1 { flush() }
        /^[ \t]*#/ { next }
        /^[ \t]*$/ { flush(); next }
        /^[ \t]/ {
          # Continuation line (an inline key in Signed-By, a long list): kept with its field.
          if (last != "") { raw[last] = raw[last] $0 "\n"; field[last] = field[last] " " $0 }
          next
        }
        {
          colon = index($0, ":")
          if (colon == 0) next
          name = tolower(substr($0, 1, colon - 1))
          value = substr($0, colon + 1)
          sub(/^[ \t]+/, "", value); sub(/[ \t]+$/, "", value)
          if (!(name in field)) order[++nf] = name
          field[name] = value
          raw[name] = $0 "\n"
          last = name
          if (name == "types") { n = split(value, t, " "); for (j = 1; j <= n; j++) if (t[j] == "deb") has_deb = 1 }
          if (name == "enabled" && tolower(value) == "no") enabled = 0
        }
        END { flush() }' "${deb822[@]}"
    fi
  }
)

if [ -z "$entries" ]; then
  echo "deb-src-entries: no deb entry of $codename in $root/etc/apt to take the source entries from" >&2
  exit 1
fi
printf '%s\n' "$entries"
