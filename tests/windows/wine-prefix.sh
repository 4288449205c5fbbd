# Sourced by the Windows tests' scripts: a Wine prefix that reaches no
# device of this machine.
#
# Wine's mount manager maps every serial and parallel device it finds
# (/dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*, /dev/lp*, /dev/parport*) to the
# first COM and LPT numbers that HKLM\Software\Wine\Ports leaves free, each
# time Wine starts. So every number is taken there: the ports a test maps
# name what it serves, all others name nothing (an empty value, which
# removes the link). Numbers 1 to 255 are all the key may name; the last,
# 256, is held by a folder in the link's place, which the mount manager
# cannot replace.

# seal_prefix <COMn=unix path>...: takes every port number in the prefix
# $WINEPREFIX (made by wineboot), the given COM ports mapped as given, and
# restarts Wine so that the mount manager applies it.
seal_prefix() {
    local reg=$WINEPREFIX/ports.reg n kind target map
    {
        printf 'Windows Registry Editor Version 5.00\r\n\r\n'
        printf '[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
        for kind in COM LPT; do
            for n in $(seq 1 255); do
                target=''
                for map in "$@"; do
                    [ "${map%%=*}" = "$kind$n" ] && target=${map#*=}
                done
                printf '"%s%s"="%s"\r\n' "$kind" "$n" "$target"
            done
        done
    } >"$reg"
    wine regedit /S "$reg" >/dev/null 2>&1
    rm -f "$reg"
    wineserver -k
    wineserver -w
    local dev=$WINEPREFIX/dosdevices
    find "$dev" -maxdepth 1 -type l \( -iname 'com*' -o -iname 'lpt*' \) -delete
    mkdir -p "$dev/com256" "$dev/lpt256"
    # The mount manager runs again with the next start of Wine.
    wine cmd /c exit >/dev/null 2>&1
    wineserver -w
}

# check_sealed <folder>: fails unless every device link of the prefix
# leads into <folder> (what the test serves) or is one of the two folders
# that hold the last numbers, and the drives are C: and Z: alone.
check_sealed() {
    local allowed=$1 entry name target bad=''
    allowed=$(realpath -m -s "$allowed")
    for entry in "$WINEPREFIX"/dosdevices/*; do
        name=$(basename "$entry")
        case ${name,,} in
            c: | z:) continue ;;
            com256 | lpt256) [ -d "$entry" ] && [ ! -L "$entry" ] && continue ;;
            com* | lpt*)
                target=$(realpath -m -s "$(readlink "$entry")")
                [ -L "$entry" ] && [[ $target == "$allowed"/* ]] && continue
                ;;
        esac
        bad+=" $name->$(readlink "$entry" || echo '(not a link)')"
    done
    if [ -n "$bad" ]; then
        echo "the Wine prefix $WINEPREFIX maps devices it must not:$bad" >&2
        return 1
    fi
}

# readable_fonts <folder>: Chinese that Wine draws with every stroke, for
# the programs of the prefix $WINEPREFIX (made by wineboot, Wine stopped):
# copies of the machine's CJK fonts without their bitmaps and gasp table
# (outline-font.py) in <folder>, the only fonts that fontconfig shows Wine
# (FONTCONFIG_FILE, exported, to be passed on; Wine brings its own Latin
# ones), and anti-aliased text in the prefix.
readable_fonts() {
    local dir=$1 font
    mkdir -p "$dir"
    while IFS= read -r font; do
        python3 "$(dirname "${BASH_SOURCE[0]}")/outline-font.py" "$font" "$dir/$(basename "$font")"
    done < <(fc-list :lang=zh file | sed 's/: *$//' | sort -u)
    cat >"$dir/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>$dir</dir>
  <cachedir>$dir/cache</cachedir>
</fontconfig>
CONF
    export FONTCONFIG_FILE=$dir/fonts.conf
    local reg=$WINEPREFIX/fonts.reg
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"FontSmoothing"="2"\r\n"FontSmoothingType"=dword:00000001\r\n' >"$reg"
    wine regedit /S "$reg" >/dev/null 2>&1
    rm -f "$reg"
    wineserver -w
}
