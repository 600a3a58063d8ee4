# write_sample_bitmap FILE: a Windows RLE8 bitmap, 5 x 3 pixels, whose header
# lists 16 colours and 2835 pixels per metre (72 dots per inch). The rows, in
# file order: 01 01 01 01 01 / 02 03 04 05 05 / 07 07 07 00 00.
# minimal_host prints for it:
#   fltInfo 1: format 6, 5 x 3, 8 bits per pixel
#   fltLoad 1: 3 rows of 8 bytes, 256 colours

le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }

write_sample_bitmap() {
  local codes='\x05\x01\x00\x00'                         # row 0: encoded run of 5, end of line
  codes+='\x00\x03\x02\x03\x04\x00\x02\x05\x00\x00'     # row 1: absolute run of 3 with its pad byte, run of 2
  codes+='\x03\x07\x00\x00'                             # row 2: run of 3, the rest of the row stays 0
  codes+='\x00\x01'                                     # end of bitmap
  local code_bytes=20 colours=16
  local offset=$((14 + 40 + 4 * colours))
  local bytes='\x42\x4d'
  bytes+=$(le32 $((offset + code_bytes)))$(le16 0)$(le16 0)$(le32 "$offset")
  bytes+=$(le32 40)$(le32 5)$(le32 3)$(le16 1)$(le16 8)$(le32 1)$(le32 "$code_bytes")
  bytes+=$(le32 2835)$(le32 2835)$(le32 "$colours")$(le32 0)
  local i
  for ((i = 0; i < colours; i++)); do
    bytes+=$(printf '\\x%02x\\x%02x\\x%02x\\x00' $((i * 16)) $((255 - i * 16)) $((i * 8)))
  done
  bytes+=$codes
  printf "$bytes" >"$1"
}
