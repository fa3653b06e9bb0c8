# Sourced by scripts/demo.sh, scripts/test.sh and .ci/run: installs the
# Debian packages named in scripts/packages/*.txt that are not installed yet.
#
#   kx_ensure_packages LIST...
#
# Nothing happens when every package is installed. Otherwise, as root,
# `apt-get update` and `apt-get install` of the missing ones (with the i386
# architecture enabled first when wine32 is among them); as any other user,
# the command to run is printed and the function returns 2, which the
# scripts pass on as their exit status. On a system without dpkg the lists
# are only named. Every outside command is looked up on PATH, so the test
# (tests/scripts/packages_test.sh) runs this against stubs.

# The names in the list files: one a line, `#` starts a comment.
kx_read_package_lists() {
  local list
  for list in "$@"; do
    if [ ! -r "$list" ]; then
      echo "package list $list not found" >&2
      return 1
    fi
    sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' "$list"
  done
}

# The given packages that dpkg does not report as installed, in their order.
kx_missing_packages() {
  [ $# -gt 0 ] || return 0
  local installed name
  # Unknown names make dpkg-query fail after printing the known ones.
  installed=$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "$@" 2>/dev/null | awk '$2 == "ii" {print $1}') || true
  for name in "$@"; do
    grep -qxF -- "$name" <<<"$installed" || echo "$name"
  done
}

kx_ensure_packages() {
  local -a wanted missing
  local names
  names=$(kx_read_package_lists "$@") || return 1
  # Packages named in both lists are asked for once.
  mapfile -t wanted < <(awk '!seen[$0]++' <<<"$names")
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "no dpkg here: install the equivalents of the packages in $*" >&2
    return 0
  fi
  mapfile -t missing < <(kx_missing_packages "${wanted[@]}")
  [ ${#missing[@]} -gt 0 ] || return 0

  # wine32 is an i386 package; apt offers it only once dpkg knows that
  # architecture (and the package lists have been read again).
  local add_i386=0
  if printf '%s\n' "${missing[@]}" | grep -qx wine32 && ! dpkg --print-foreign-architectures | grep -qx i386; then
    add_i386=1
  fi

  if [ "$(id -u)" -ne 0 ]; then
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them as root, then run this script again:" >&2
    [ "$add_i386" -eq 0 ] || echo "  sudo dpkg --add-architecture i386 && sudo apt-get update" >&2
    echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    return 2
  fi

  echo "installing the missing Debian packages: ${missing[*]}"
  [ "$add_i386" -eq 0 ] || dpkg --add-architecture i386 || return 1
  # Up-to-date package lists first: on a fresh machine they are empty or old.
  DEBIAN_FRONTEND=noninteractive apt-get update || return 1
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" || return 1
}
