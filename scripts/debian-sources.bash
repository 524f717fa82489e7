# Debian's sources of the libraries that the cross builds make for themselves, for scripts to source:
#   ensure_source_entries PACKAGE     deb-src entries for the machine's own Debian entries, made only
#                                     when apt knows no source of PACKAGE (needs root)
#   lock_cache FOLDER                 the cache folder held until the script ends
#   fetch_sources FOLDER PACKAGE...   each package's newest source that can be had, unpacked with
#                                     Debian's patches into FOLDER (kept there for the next run); fills
#                                     the associative arrays `version` and `tree` (its unpacked folder),
#                                     which the caller declares
# Both use as_root, which the caller defines. Also how both cross builds make libheif:
#   libheif_options                   its CMake options
#   libheif_has_its_decoders PREFIX   whether the libheif installed in PREFIX has both its decoders

has_sources() { apt-cache showsrc --only-source "$1" 2>/dev/null | grep '^Version:' >/dev/null; }

ensure_source_entries() {
  if has_sources "$1"; then
    echo "apt knows the sources"
    return
  fi
  local list=/etc/apt/sources.list.d/vexlume-deb-src.sources entries file
  entries=$(mktemp)
  # deb822 files: each stanza of Types deb on a Debian archive, as deb-src.
  for file in /etc/apt/sources.list.d/*.sources; do
    if [ ! -e "$file" ] || [ "$file" = "$list" ]; then continue; fi
    awk -v RS= -v ORS='\n\n' '/(^|\n)Types:[ \t]*deb([ \t]|\n|$)/ && /(^|\n)URIs:[^\n]*debian/ {
           sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$file" >>"$entries"
  done
  # One-line entries of sources.list and *.list files (their [options] left out).
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$file" ] || continue
    awk '$1 == "deb" && /debian/ { $1 = ""; sub(/^ /, ""); sub(/^\[[^]]*\] */, "");
           printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:", $1, $2;
           for (i = 3; i <= NF; i++) printf " %s", $i; printf "\n\n" }' "$file" >>"$entries"
  done
  if [ ! -s "$entries" ]; then
    rm -f "$entries"
    echo "no Debian entry in /etc/apt to add deb-src lines for" >&2
    return 1
  fi
  echo "adding $list:"
  cat "$entries"
  as_root install -m 644 "$entries" "$list"
  rm -f "$entries"
  as_root apt-get update
  has_sources "$1" || { echo "apt still knows no source of $1" >&2; return 1; }
}

# Holds the cache FOLDER for this script until it ends: a second run on the machine waits, rather
# than unpacking the same sources or building the same prefix beside it.
lock_cache() {
  mkdir -p "$1"
  exec {cache_lock}>"$1/.lock"
  if ! flock -n "$cache_lock"; then
    echo "waiting for another run that uses $1"
    flock "$cache_lock"
  fi
}

# The versions of a source package that apt knows, newest first.
source_versions() {
  local sorted=() version i
  while read -r version; do
    i=${#sorted[@]}
    while [ "$i" -gt 0 ] && dpkg --compare-versions "$version" gt "${sorted[i-1]}"; do
      sorted[i]=${sorted[i-1]}
      i=$((i - 1))
    done
    sorted[i]=$version
  done < <(apt-cache showsrc --only-source "$1" | awk '/^Version:/ { print $2 }' | sort -u)
  printf '%s\n' "${sorted[@]}"
}

# Each library's newest source that can be had: kept from an earlier run, or downloaded and
# unpacked with Debian's patches applied. A suite's index can name a version that its archive does
# not serve (this happens with the security archive); the next older one is taken then.
fetch_sources() {
  local folder=$1 package candidate directory unpacked
  shift
  mkdir -p "$folder"
  for package in "$@"; do
    for candidate in $(source_versions "$package"); do
      # Without the epoch's colon, which make takes for a rule's.
      directory=$folder/${package}_${candidate//:/_}
      if [ ! -e "$directory/.extracted" ]; then
        # Tried again a day after it failed, not on every run.
        if [ -n "$(find "$directory.unavailable" -mmin -1440 2>/dev/null)" ] && grep -q ' 404 ' "$directory.unavailable"; then
          echo "$package $candidate: could not be downloaded today ($(head -n 1 "$directory.unavailable"))"
          continue
        fi
        rm -rf "$directory"
        mkdir -p "$directory"
        if ! (cd "$directory" && apt-get source -q "$package=$candidate") >"$directory.log" 2>&1; then
          rm -rf "$directory"
          # Only an archive's answer that it has no such file is kept for a day; any other failure
          # (the network, a full disk) is tried again on the next run.
          if grep -m 1 '^E:.* 404 ' "$directory.log" >"$directory.unavailable"; then
            echo "$package $candidate: cannot be downloaded ($(cat "$directory.unavailable"))"
            continue
          fi
          rm -f "$directory.unavailable"
          echo "$package $candidate: the download failed: $directory.log tells why" >&2
          return 1
        fi
        rm -f "$directory.log" "$directory.unavailable"
        touch "$directory/.extracted"
      fi
      tree[$package]=$(find "$directory" -mindepth 1 -maxdepth 1 -type d | head -n 1)
      version[$package]=$candidate
      break
    done
    if [ -z "${version[$package]:-}" ]; then
      echo "no source of $package can be downloaded" >&2
      return 1
    fi
    # The tree must hold the version that the key will stand for.
    unpacked=$(dpkg-parsechangelog -l "${tree[$package]}/debian/changelog" -S Version)
    if [ "$unpacked" != "${version[$package]}" ]; then
      echo "${tree[$package]} holds $package $unpacked, not ${version[$package]}" >&2
      return 1
    fi
    echo "$package ${version[$package]}: ${tree[$package]}"
  done
}

# libheif with both its decoders (libde265 and dav1d, found in the prefix) built in, no plugins to
# load, and no encoder or example.
libheif_options=(-DENABLE_PLUGIN_LOADING=OFF -DWITH_LIBDE265=ON -DWITH_LIBDE265_PLUGIN=OFF -DWITH_DAV1D=ON
                 -DWITH_DAV1D_PLUGIN=OFF -DWITH_AOM_DECODER=OFF -DWITH_AOM_ENCODER=OFF -DWITH_X265=OFF
                 -DWITH_RAV1E=OFF -DWITH_SvtEnc=OFF -DWITH_EXAMPLES=OFF -DWITH_GDK_PIXBUF=OFF -DBUILD_TESTING=OFF)

# libheif builds without a decoder that it does not find, and would then refuse that format.
libheif_has_its_decoders() {
  local pc=$1/lib/pkgconfig/libheif.pc
  grep -q 'Requires.private:.*libde265' "$pc" && grep -q 'Requires.private:.*dav1d' "$pc" ||
    { echo "libheif was built without one of its decoders:"; grep Requires "$pc"; return 1; }
}
