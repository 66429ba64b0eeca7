# The Debian packages that building, testing and running need. Sourced by the other scripts.
LOGONSPY_PACKAGES=(
  make cmake g++ pkg-config xauth dpkg-dev file desktop-file-utils
  qt6-base-dev qt6-translations-l10n
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev libpq-dev
  postgresql openssl fonts-wqy-microhei xvfb
  clang libclang-rt-14-dev
)

# Installs whatever is missing; apt-get update runs only when something is.
logonspy_install_packages() {
  local missing=()
  local p
  for p in "${LOGONSPY_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "正在安装缺少的软件包：${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends --no-upgrade "${missing[@]}"
  fi
}

logonspy_build() {
  local build_dir=$1
  shift
  cmake -S "$LOGONSPY_ROOT" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$build_dir" -j"$(nproc)"
}
