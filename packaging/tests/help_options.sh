# Sourced by the tests: help_options VELMORA prints every option that
# `VELMORA --help` names, one a line.
help_options() {
  "$1" --help | grep -o -- '--[a-z0-9][a-z0-9-]*' | sort -u
}
