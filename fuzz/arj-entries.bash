# fuzz/arj-entries.bash: sourced by the corpus scripts. Cuts the local entry
# out of an archive that `arj` wrote, the way a dictionary page record holds
# it.

# Little-endian unsigned fields of an archive.
u16() { od -An -tu2 --endian=little -j "$2" -N2 "$1" | tr -d ' '; }
u32() { od -An -tu4 --endian=little -j "$2" -N4 "$1" | tr -d ' '; }

# Offset just past the header that starts at $2: the 60 EA id, the basic
# header's size, the basic header and its CRC, then the extended headers,
# each a size, its bytes and a CRC, up to a size of 0.
header_end() {
  local archive=$1 pos=$2 size ext
  size=$(u16 "$archive" $((pos + 2)))
  pos=$((pos + 4 + size + 4))
  ext=$(u16 "$archive" "$pos")
  pos=$((pos + 2))
  while ((ext != 0)); do
    pos=$((pos + ext + 4))
    ext=$(u16 "$archive" "$pos")
    pos=$((pos + 2))
  done
  echo "$pos"
}

# Writes the first local entry of the archive $1 (headers and compressed
# data) to $2. The main header comes first; the compressed size is the
# 32-bit field 12 bytes into the local entry's basic header.
cut_first_entry() {
  local archive=$1 target=$2 start end packed
  start=$(header_end "$archive" 0)
  packed=$(u32 "$archive" $((start + 4 + 12)))
  end=$(($(header_end "$archive" "$start") + packed))
  tail -c +$((start + 1)) "$archive" | head -c $((end - start)) >"$target"
}

# The method of the entry in file $1: the sixth byte of its basic header.
entry_method() { od -An -tu1 -j9 -N1 "$1" | tr -d ' '; }

# le32 N: four bytes, least significant first, as printf escapes.
le32() { printf '\\%03o' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }

# patch_entry FILE AT BYTES: writes BYTES (printf escapes) into the basic
# header of the entry in FILE, AT bytes after its start (after the id and
# size), and makes the header's CRC-32 again. gzip's trailer carries the
# CRC-32 of its input.
patch_entry() {
  local entry=$1 at=$2 bytes=$3 size crc
  size=$(u16 "$entry" 2)
  # shellcheck disable=SC2059
  printf "$bytes" | dd of="$entry" bs=1 seek=$((4 + at)) conv=notrunc status=none
  crc=$(tail -c +5 "$entry" | head -c "$size" | gzip -c | tail -c 8 | head -c 4 | od -An -tx1 | tr -d ' \n')
  # shellcheck disable=SC2059
  printf "$(printf '\\x%s' "${crc:0:2}" "${crc:2:2}" "${crc:4:2}" "${crc:6:2}")" |
    dd of="$entry" bs=1 seek=$((4 + size)) conv=notrunc status=none
}

# fix_entry_times FILE TIME: makes the entry the same on every run. arj
# stores, beside the modification time that `touch -d` fixes, the file's
# access and change times and a byte taken from the clock (the password
# modifier); these get TIME (Unix seconds) and 0.
fix_entry_times() {
  local stamp
  stamp=$(le32 "$2")
  patch_entry "$1" 7 '\0'
  patch_entry "$1" 34 "$stamp$stamp"
}

# Basic header fields, counted from the start of the basic header.
readonly kEntryOriginalSize=16 kEntryFileCrc=20
