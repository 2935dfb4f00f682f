# Sourced by the test commands that make hive files: make_hive FILE copies the minimal hive
# ($minimal) to FILE and applies the hivexsh commands read from standard input.
make_hive() {
  local file=$1
  cp "$minimal" "$file"
  chmod u+w "$file"
  hivexsh -w "$file" >/dev/null
}
