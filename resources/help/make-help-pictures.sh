#!/bin/bash
# Draws the help articles' pictures (Help-<base>-en.png): simplified sketches of the program's windows,
# 820 x 440 pixels (shown 410 points wide), in few colours so they stay small. Needs ImageMagick and
# the DejaVu fonts. Run from this folder.
set -euo pipefail

FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
BOLD=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
W=820
H=440
BG="'#eef1f6'"
WINDOW="'#ffffff'"
BORDER="'#9aa6b8'"
TITLE="'#dfe5ee'"
TEXT="'#1d2430'"
MUTED="'#6b778a'"
ACCENT="'#2f6fd6'"
SELECT="'#cfe0fb'"
MARK="'#c0392b'"
OK="'#1e8e3e'"

# window X Y WIDTH HEIGHT TITLE: a window frame with a title bar.
window() {
    echo "-fill $WINDOW -stroke $BORDER -strokewidth 2 -draw \"roundrectangle $1,$2,$(($1 + $3)),$(($2 + $4)) 8,8\""
    echo "-fill $TITLE -stroke $BORDER -draw \"roundrectangle $1,$2,$(($1 + $3)),$(($2 + 34)) 8,8\""
    echo "-stroke none -fill $TEXT -font $BOLD -pointsize 15 -draw \"text $(($1 + 14)),$(($2 + 23)) '$5'\""
}

# text X Y SIZE COLOUR TEXT
text() { echo "-stroke none -fill $4 -font $FONT -pointsize $3 -draw \"text $1,$2 '$5'\""; }
# box X Y WIDTH HEIGHT FILL
box() { echo "-stroke none -fill $5 -draw \"rectangle $1,$2,$(($1 + $3)),$(($2 + $4))\""; }
# frame X Y WIDTH HEIGHT: an outlined box
frame() { echo "-fill none -stroke $BORDER -strokewidth 2 -draw \"rectangle $1,$2,$(($1 + $3)),$(($2 + $4))\""; }
# folder X Y: a small folder symbol
folder() {
    echo "-stroke none -fill '#f2b533' -draw \"roundrectangle $1,$2,$(($1 + 10)),$(($2 + 6)) 2,2\""
    echo "-fill '#f7c948' -draw \"roundrectangle $1,$(($2 + 3)),$(($1 + 20)),$(($2 + 17)) 2,2\""
}
# bar X Y WIDTH FRACTION%: a progress bar
bar() {
    echo "-stroke none -fill '#d5dbe5' -draw \"roundrectangle $1,$2,$(($1 + $3)),$(($2 + 10)) 5,5\""
    echo "-fill $ACCENT -draw \"roundrectangle $1,$2,$(($1 + $3 * $4 / 100)),$(($2 + 10)) 5,5\""
}

draw() {
    local name=$1
    shift
    local commands
    commands=$(printf '%s ' "$@" | tr '\n' ' ')
    [ -n "${DEBUG:-}" ] && echo "$commands" >&2
    eval "convert -size ${W}x${H} xc:$BG $commands -strip -colors 64 PNG8:Help-$name-en.png"
}

# A panel with a header and rows; rows given as "name|size|flag" (flag: sel, mark or empty).
panel() {
    local x=$1 y=$2 w=$3 h=$4 header=$5
    shift 5
    box "$x" "$y" "$w" "$h" "$WINDOW"
    frame "$x" "$y" "$w" "$h"
    box "$x" "$y" "$w" 26 "$TITLE"
    text $((x + 10)) $((y + 18)) 13 "$TEXT" "$header"
    local row=0
    for entry in "$@"; do
        IFS='|' read -r name size flag <<<"$entry"
        local ry=$((y + 32 + row * 26))
        if [ "$flag" = sel ]; then box $((x + 2)) $((ry - 2)) $((w - 4)) 24 "$SELECT"; fi
        folder $((x + 10)) $((ry + 2))
        local colour=$TEXT
        if [ "$flag" = mark ]; then colour=$MARK; fi
        text $((x + 38)) $((ry + 16)) 13 "$colour" "$name"
        text $((x + w - 90)) $((ry + 16)) 12 "$MUTED" "$size"
        row=$((row + 1))
    done
}

draw smartdrop \
    "$(window 20 20 780 400 'Skerro Duvane')" \
    "$(panel 40 70 360 330 '~/Projects' 'reports|<DIR>|sel' 'photos|<DIR>|' 'notes.txt|4 KB|' 'plan.pdf|88 KB|')" \
    "$(panel 420 70 360 330 '/media/backup/2026' 'january|<DIR>|' 'february|<DIR>|' 'march|<DIR>|')" \
    "$(box 430 72 340 22 "$SELECT")" "$(text 440 88 13 "$ACCENT" 'Drop here: open reports in this tab')" \
    "-stroke $ACCENT -strokewidth 3 -draw \"line 180,112 424,86\"" \
    "-draw \"line 424,86 410,80\" -draw \"line 424,86 412,95\""

draw safecopy \
    "$(window 60 40 700 360 'Copying 3 items')" \
    "$(text 90 110 15 "$TEXT" 'photo-2026-01.raw → /media/backup/2026')" \
    "$(bar 90 130 640 62)" \
    "$(text 90 180 13 "$MUTED" 'Written under a temporary name: .photo-2026-01.raw.skerro-part')" \
    "$(text 90 210 13 "$MUTED" 'SHA-256 while writing, read back and compared')" \
    "$(text 90 250 14 "$OK" '✓ notes.txt verified and published')" \
    "$(text 90 278 14 "$OK" '✓ plan.pdf verified and published')" \
    "$(text 90 306 14 "$ACCENT" '… photo-2026-01.raw 62 %')" \
    "$(box 600 350 130 30 "$TITLE")" "$(text 640 371 14 "$TEXT" 'Cancel')"

draw vavozorev \
    "$(window 60 40 700 360 'VavoZorev')" \
    "$(text 90 100 14 "$MUTED" 'Backups of overwritten files · 1.2 GB of 5 GB used')" \
    "$(bar 90 116 640 24)" \
    "$(box 90 150 640 28 "$TITLE")" "$(text 100 169 13 "$TEXT" 'File')" "$(text 460 169 13 "$TEXT" 'Replaced')" \
    "$(text 100 200 13 "$TEXT" 'report-final.docx')" "$(text 460 200 13 "$MUTED" 'today 14:02')" \
    "$(text 100 228 13 "$TEXT" 'budget.ods')" "$(text 460 228 13 "$MUTED" 'today 11:37')" \
    "$(text 100 256 13 "$TEXT" 'logo.svg')" "$(text 460 256 13 "$MUTED" 'yesterday 18:20')" \
    "$(box 90 190 640 18 "$SELECT")" "$(text 100 200 13 "$TEXT" 'report-final.docx')" "$(text 460 200 13 "$MUTED" 'today 14:02')"

draw recovery \
    "$(window 60 40 700 360 'Recovery Center')" \
    "$(text 90 100 15 "$MARK" 'An operation was interrupted')" \
    "$(text 90 128 13 "$MUTED" 'Copy of 3 items to /media/backup/2026, stopped at 14:05')" \
    "$(text 90 170 14 "$OK" '✓ notes.txt finished and verified')" \
    "$(text 90 198 14 "$OK" '✓ plan.pdf finished and verified')" \
    "$(text 90 226 14 "$MARK" '✗ photo-2026-01.raw not finished (partial file removed)')" \
    "$(box 90 330 170 32 "$ACCENT")" "$(text 110 352 14 white 'Restore Backups')" \
    "$(box 280 330 170 32 "$TITLE")" "$(text 310 352 14 "$TEXT" 'Remove Record')"

draw sync \
    "$(window 20 20 780 400 'Skerro Devu Zazazi')" \
    "$(text 40 80 13 "$MUTED" '~/Projects  ⇄  /media/backup/Projects · by size and date')" \
    "$(box 40 95 740 26 "$TITLE")" "$(text 50 113 13 "$TEXT" 'Action')" "$(text 200 113 13 "$TEXT" 'File')" "$(text 560 113 13 "$TEXT" 'Reason')" \
    "$(text 50 145 13 "$ACCENT" 'Copy →')" "$(text 200 145 13 "$TEXT" 'reports/q4.pdf')" "$(text 560 145 13 "$MUTED" 'missing on the right')" \
    "$(text 50 173 13 "$ACCENT" 'Update →')" "$(text 200 173 13 "$TEXT" 'notes.txt')" "$(text 560 173 13 "$MUTED" 'newer on the left')" \
    "$(text 50 201 13 "$ACCENT" '← Copy')" "$(text 200 201 13 "$TEXT" 'photos/beach.jpg')" "$(text 560 201 13 "$MUTED" 'missing on the left')" \
    "$(text 50 229 13 "$MARK" 'Delete')" "$(text 200 229 13 "$TEXT" 'old/draft.txt')" "$(text 560 229 13 "$MUTED" 'deletions switched on')" \
    "$(box 620 370 160 32 "$ACCENT")" "$(text 650 392 14 white 'Synchronize')"

draw connection \
    "$(window 60 30 700 380 'Connection Center')" \
    "$(box 80 80 200 310 "$TITLE")" "$(text 92 104 13 "$TEXT" 'Servers')" "$(box 82 114 196 24 "$SELECT")" "$(text 92 131 13 "$TEXT" 'build server')" \
    "$(text 92 159 13 "$TEXT" 'photo archive')" \
    "$(text 300 110 13 "$MUTED" 'Host')" "$(frame 400 92 330 26)" "$(text 410 110 13 "$TEXT" 'build.example.org')" \
    "$(text 300 150 13 "$MUTED" 'Port')" "$(frame 400 132 80 26)" "$(text 410 150 13 "$TEXT" '22')" \
    "$(text 300 190 13 "$MUTED" 'User')" "$(frame 400 172 330 26)" "$(text 410 190 13 "$TEXT" 'alex')" \
    "$(text 300 230 13 "$MUTED" 'Key')" "$(frame 400 212 330 26)" "$(text 410 230 13 "$TEXT" '~/.ssh/id_ed25519')" \
    "$(box 480 350 110 32 "$TITLE")" "$(text 515 372 14 "$TEXT" 'Test')" \
    "$(box 610 350 120 32 "$ACCENT")" "$(text 635 372 14 white 'Connect')"

draw ssh-key-check \
    "$(window 60 40 700 360 'SSH key check')" \
    "$(text 90 100 15 "$TEXT" '~/.ssh')" \
    "$(text 90 136 14 "$OK" '✓ ~/.ssh  0700')" \
    "$(text 90 164 14 "$MARK" '✗ ~/.ssh/id_ed25519  0644 (readable by others)')" \
    "$(text 90 192 14 "$OK" '✓ ~/.ssh/id_ed25519.pub  0644')" \
    "$(text 90 220 14 "$OK" '✓ ~/.ssh/known_hosts  0644')" \
    "$(text 90 270 13 "$MUTED" 'Repair sets the folder to 0700 and private keys to 0600.')" \
    "$(box 600 340 130 32 "$ACCENT")" "$(text 636 362 14 white 'Repair')"

draw rename \
    "$(window 20 20 780 400 'Batch Rename')" \
    "$(text 40 80 13 "$MUTED" 'Pattern')" "$(frame 110 62 300 26)" "$(text 120 80 13 "$TEXT" '[N]_[C]')" \
    "$(box 40 105 740 26 "$TITLE")" "$(text 50 123 13 "$TEXT" 'Old name')" "$(text 420 123 13 "$TEXT" 'New name')" \
    "$(text 50 155 13 "$TEXT" 'IMG_0001.jpg')" "$(text 420 155 13 "$ACCENT" 'IMG_0001_1.jpg')" \
    "$(text 50 183 13 "$TEXT" 'IMG_0002.jpg')" "$(text 420 183 13 "$ACCENT" 'IMG_0002_2.jpg')" \
    "$(text 50 211 13 "$TEXT" 'IMG_0003.jpg')" "$(text 420 211 13 "$ACCENT" 'IMG_0003_3.jpg')" \
    "$(text 50 239 13 "$TEXT" 'beach.png')" "$(text 420 239 13 "$ACCENT" 'beach_4.png')" \
    "$(box 640 370 140 32 "$ACCENT")" "$(text 675 392 14 white 'Rename')"

draw queue \
    "$(window 60 40 700 360 'Transfer queue')" \
    "$(text 90 100 14 "$TEXT" 'Copy 120 files to /media/backup')" "$(bar 90 112 520 48)" "$(text 630 122 13 "$MUTED" '48 %')" \
    "$(text 90 170 14 "$TEXT" 'Move 3 items to ~/Archive')" "$(text 90 190 13 "$MUTED" 'waiting')" \
    "$(text 90 236 14 "$OK" 'Pack photos.zip')" "$(text 90 256 13 "$MUTED" 'finished')" \
    "$(text 90 302 14 "$MARK" 'Copy 2 files to /srv/share')" "$(text 90 322 13 "$MUTED" 'finished with 1 error')"

draw basket \
    "$(window 20 20 780 400 'Skerro Duvane')" \
    "$(box 40 70 220 330 "$TITLE")" "$(text 52 94 14 "$TEXT" 'Basket · 3 items')" \
    "$(text 52 128 13 "$TEXT" 'report.pdf')" "$(text 52 154 13 "$TEXT" 'photos')" "$(text 52 180 13 "$TEXT" 'notes.txt')" \
    "$(box 52 350 60 28 "$ACCENT")" "$(text 62 369 13 white 'Copy')" "$(box 120 350 60 28 "$WINDOW")" "$(text 128 369 13 "$TEXT" 'Move')" \
    "$(box 188 350 60 28 "$WINDOW")" "$(text 200 369 13 "$TEXT" 'ZIP')" \
    "$(panel 280 70 500 330 '/media/backup (destination)' '2025|<DIR>|' '2026|<DIR>|sel')"

draw selection \
    "$(panel 20 20 380 400 'Before Num*' 'draft.txt|2 KB|mark' 'image.png|90 KB|' 'notes.txt|4 KB|mark' 'plan.pdf|88 KB|')" \
    "$(panel 420 20 380 400 'After Num*' 'draft.txt|2 KB|' 'image.png|90 KB|mark' 'notes.txt|4 KB|' 'plan.pdf|88 KB|mark')" \
    "$(text 30 410 13 "$MUTED" '2 of 4 files marked')" "$(text 430 410 13 "$MUTED" '2 of 4 files marked')"
