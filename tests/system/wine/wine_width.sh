# The Wine the stage chose, sourced by the Wine scripts: 32-bit, or 64-bit
# with SONREL_WINE_WIDTH=64, where Wine's 64-bit loader is called itself:
# Debian's `wine` takes the 32-bit one whenever wine32 is installed, which a
# kernel without 32-bit programs cannot run.
if [ "${SONREL_WINE_WIDTH:-32}" = 64 ]; then
  export WINEARCH=win64 WINELOADER=/usr/lib/wine/wine64
  wine() { "$WINELOADER" "$@"; }
else
  export WINEARCH=win32
fi
