#!/bin/bash
# Draws the help articles' pictures (Help-<base>-en.png and Help-<base>-de.png): simplified sketches of
# the program's windows, 820 x 440 pixels (shown 410 points wide), in few colours so they stay small.
# Every picture shows text, so each is drawn once per language. Needs ImageMagick and the DejaVu fonts.
# Run from this folder.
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
    eval "convert -size ${W}x${H} xc:$BG $commands -strip -colors 64 PNG8:Help-$name-$LANGUAGE.png"
}

# L ENGLISH GERMAN: the text of the picture's language.
L() { if [ "$LANGUAGE" = de ]; then echo "$2"; else echo "$1"; fi; }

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

pictures() {
draw smartdrop \
    "$(window 20 20 780 400 'Skerro Duvane')" \
    "$(panel 40 70 360 330 '~/Projects' "reports|<DIR>|sel" "photos|<DIR>|" "notes.txt|4 KB|" "plan.pdf|88 KB|")" \
    "$(panel 420 70 360 330 '/media/backup/2026' "$(L january januar)|<DIR>|" "$(L february februar)|<DIR>|" "$(L march märz)|<DIR>|")" \
    "$(box 430 72 340 22 "$SELECT")" "$(text 440 88 13 "$ACCENT" "$(L 'Drop here: open reports in this tab' 'Hier ablegen: reports in diesem Tab öffnen')")" \
    "-stroke $ACCENT -strokewidth 3 -draw \"line 180,112 424,86\"" \
    "-draw \"line 424,86 410,80\" -draw \"line 424,86 412,95\""

draw safecopy \
    "$(window 60 40 700 360 "$(L 'Copying 3 items' '3 Objekte werden kopiert')")" \
    "$(text 90 110 15 "$TEXT" 'photo-2026-01.raw → /media/backup/2026')" \
    "$(bar 90 130 640 62)" \
    "$(text 90 180 13 "$MUTED" "$(L 'Written under a temporary name: .photo-2026-01.raw.skerro-part' 'Unter einem vorläufigen Namen geschrieben: .photo-2026-01.raw.skerro-part')")" \
    "$(text 90 210 13 "$MUTED" "$(L 'SHA-256 while writing, read back and compared' 'SHA-256 beim Schreiben, zurückgelesen und verglichen')")" \
    "$(text 90 250 14 "$OK" "$(L '✓ notes.txt verified and published' '✓ notes.txt geprüft und veröffentlicht')")" \
    "$(text 90 278 14 "$OK" "$(L '✓ plan.pdf verified and published' '✓ plan.pdf geprüft und veröffentlicht')")" \
    "$(text 90 306 14 "$ACCENT" '… photo-2026-01.raw 62 %')" \
    "$(box 600 350 130 30 "$TITLE")" "$(text "$(L 640 629)" 371 14 "$TEXT" "$(L 'Cancel' 'Abbrechen')")"

draw vavozorev \
    "$(window 60 40 700 360 'VavoZorev')" \
    "$(text 90 100 14 "$MUTED" "$(L 'Backups of overwritten files · 1.2 GB of 5 GB used' 'Sicherungen überschriebener Dateien · 1,2 GB von 5 GB belegt')")" \
    "$(bar 90 116 640 24)" \
    "$(box 90 150 640 28 "$TITLE")" "$(text 100 169 13 "$TEXT" "$(L 'File' 'Datei')")" "$(text 460 169 13 "$TEXT" "$(L 'Replaced' 'Ersetzt')")" \
    "$(text 100 200 13 "$TEXT" 'report-final.docx')" "$(text 460 200 13 "$MUTED" "$(L 'today 14:02' 'heute 14:02')")" \
    "$(text 100 228 13 "$TEXT" 'budget.ods')" "$(text 460 228 13 "$MUTED" "$(L 'today 11:37' 'heute 11:37')")" \
    "$(text 100 256 13 "$TEXT" 'logo.svg')" "$(text 460 256 13 "$MUTED" "$(L 'yesterday 18:20' 'gestern 18:20')")" \
    "$(box 90 190 640 18 "$SELECT")" "$(text 100 200 13 "$TEXT" 'report-final.docx')" "$(text 460 200 13 "$MUTED" "$(L 'today 14:02' 'heute 14:02')")"

draw recovery \
    "$(window 60 40 700 360 "$(L 'Recovery Center' 'Skerro Recovery Center')")" \
    "$(text 90 100 15 "$MARK" "$(L 'An operation was interrupted' 'Ein Vorgang wurde unterbrochen')")" \
    "$(text 90 128 13 "$MUTED" "$(L 'Copy of 3 items to /media/backup/2026, stopped at 14:05' 'Kopie von 3 Objekten nach /media/backup/2026, angehalten um 14:05')")" \
    "$(text 90 170 14 "$OK" "$(L '✓ notes.txt finished and verified' '✓ notes.txt fertig und geprüft')")" \
    "$(text 90 198 14 "$OK" "$(L '✓ plan.pdf finished and verified' '✓ plan.pdf fertig und geprüft')")" \
    "$(text 90 226 14 "$MARK" "$(L '✗ photo-2026-01.raw not finished (partial file removed)' '✗ photo-2026-01.raw nicht fertig (Teildatei entfernt)')")" \
    "$(box 90 330 "$(L 170 250)" 32 "$ACCENT")" "$(text "$(L 110 109)" 352 14 white "$(L 'Restore Backups' 'Sicherungen wiederherstellen')")" \
    "$(box "$(L 280 360)" 330 "$(L 170 190)" 32 "$TITLE")" "$(text "$(L 310 387)" 352 14 "$TEXT" "$(L 'Remove Record' 'Protokoll entfernen')")"

draw sync \
    "$(window 20 20 780 400 'Skerro Devu Zazazi')" \
    "$(text 40 80 13 "$MUTED" "$(L '~/Projects  ⇄  /media/backup/Projects · by size and date' '~/Projects  ⇄  /media/backup/Projects · nach Größe und Datum')")" \
    "$(box 40 95 740 26 "$TITLE")" "$(text 50 113 13 "$TEXT" "$(L 'Action' 'Aktion')")" "$(text 200 113 13 "$TEXT" "$(L 'File' 'Datei')")" "$(text 560 113 13 "$TEXT" "$(L 'Reason' 'Grund')")" \
    "$(text 50 145 13 "$ACCENT" "$(L 'Copy →' 'Kopieren →')")" "$(text 200 145 13 "$TEXT" 'reports/q4.pdf')" "$(text 560 145 13 "$MUTED" "$(L 'missing on the right' 'fehlt rechts')")" \
    "$(text 50 173 13 "$ACCENT" "$(L 'Update →' 'Erneuern →')")" "$(text 200 173 13 "$TEXT" 'notes.txt')" "$(text 560 173 13 "$MUTED" "$(L 'newer on the left' 'links neuer')")" \
    "$(text 50 201 13 "$ACCENT" "$(L '← Copy' '← Kopieren')")" "$(text 200 201 13 "$TEXT" 'photos/beach.jpg')" "$(text 560 201 13 "$MUTED" "$(L 'missing on the left' 'fehlt links')")" \
    "$(text 50 229 13 "$MARK" "$(L 'Delete' 'Löschen')")" "$(text 200 229 13 "$TEXT" 'old/draft.txt')" "$(text 560 229 13 "$MUTED" "$(L 'deletions switched on' 'Löschen eingeschaltet')")" \
    "$(box 620 370 160 32 "$ACCENT")" "$(text "$(L 650 640)" 392 14 white "$(L 'Synchronize' 'Synchronisieren')")"

draw connection \
    "$(window 60 30 700 380 "$(L 'Connection Center' 'Verbindungszentrale')")" \
    "$(box 80 80 200 310 "$TITLE")" "$(text 92 104 13 "$TEXT" "$(L 'Servers' 'Server')")" "$(box 82 114 196 24 "$SELECT")" "$(text 92 131 13 "$TEXT" "$(L 'build server' 'Build-Server')")" \
    "$(text 92 159 13 "$TEXT" "$(L 'photo archive' 'Fotoarchiv')")" \
    "$(text 300 110 13 "$MUTED" 'Host')" "$(frame 400 92 330 26)" "$(text 410 110 13 "$TEXT" 'build.example.org')" \
    "$(text 300 150 13 "$MUTED" 'Port')" "$(frame 400 132 80 26)" "$(text 410 150 13 "$TEXT" '22')" \
    "$(text 300 190 13 "$MUTED" "$(L 'User' 'Benutzer')")" "$(frame 400 172 330 26)" "$(text 410 190 13 "$TEXT" 'alex')" \
    "$(text 300 230 13 "$MUTED" "$(L 'Key' 'Schlüssel')")" "$(frame 400 212 330 26)" "$(text 410 230 13 "$TEXT" '~/.ssh/id_ed25519')" \
    "$(box 480 350 110 32 "$TITLE")" "$(text "$(L 515 505)" 372 14 "$TEXT" "$(L 'Test' 'Testen')")" \
    "$(box 610 350 120 32 "$ACCENT")" "$(text "$(L 635 630)" 372 14 white "$(L 'Connect' 'Verbinden')")"

draw ssh-key-check \
    "$(window 60 40 700 360 "$(L 'SSH key check' 'SSH-Schlüsselprüfung')")" \
    "$(text 90 100 15 "$TEXT" '~/.ssh')" \
    "$(text 90 136 14 "$OK" '✓ ~/.ssh  0700')" \
    "$(text 90 164 14 "$MARK" "$(L '✗ ~/.ssh/id_ed25519  0644 (readable by others)' '✗ ~/.ssh/id_ed25519  0644 (für andere lesbar)')")" \
    "$(text 90 192 14 "$OK" '✓ ~/.ssh/id_ed25519.pub  0644')" \
    "$(text 90 220 14 "$OK" '✓ ~/.ssh/known_hosts  0644')" \
    "$(text 90 270 13 "$MUTED" "$(L 'Repair sets the folder to 0700 and private keys to 0600.' 'Reparieren setzt den Ordner auf 0700 und private Schlüssel auf 0600.')")" \
    "$(box 600 340 130 32 "$ACCENT")" "$(text "$(L 636 623)" 362 14 white "$(L 'Repair' 'Reparieren')")"

draw rename \
    "$(window 20 20 780 400 "$(L 'Batch Rename' 'Mehrfach-Umbenennen')")" \
    "$(text 40 80 13 "$MUTED" "$(L 'Pattern' 'Muster')")" "$(frame 110 62 300 26)" "$(text 120 80 13 "$TEXT" '[N]_[C]')" \
    "$(box 40 105 740 26 "$TITLE")" "$(text 50 123 13 "$TEXT" "$(L 'Old name' 'Alter Name')")" "$(text 420 123 13 "$TEXT" "$(L 'New name' 'Neuer Name')")" \
    "$(text 50 155 13 "$TEXT" 'IMG_0001.jpg')" "$(text 420 155 13 "$ACCENT" 'IMG_0001_1.jpg')" \
    "$(text 50 183 13 "$TEXT" 'IMG_0002.jpg')" "$(text 420 183 13 "$ACCENT" 'IMG_0002_2.jpg')" \
    "$(text 50 211 13 "$TEXT" 'IMG_0003.jpg')" "$(text 420 211 13 "$ACCENT" 'IMG_0003_3.jpg')" \
    "$(text 50 239 13 "$TEXT" 'beach.png')" "$(text 420 239 13 "$ACCENT" 'beach_4.png')" \
    "$(box 640 370 140 32 "$ACCENT")" "$(text "$(L 675 662)" 392 14 white "$(L 'Rename' 'Umbenennen')")"

draw queue \
    "$(window 60 40 700 360 "$(L 'Transfer queue' 'Übertragungswarteschlange')")" \
    "$(text 90 100 14 "$TEXT" "$(L 'Copy 120 files to /media/backup' '120 Dateien nach /media/backup kopieren')")" "$(bar 90 112 520 48)" "$(text 630 122 13 "$MUTED" '48 %')" \
    "$(text 90 170 14 "$TEXT" "$(L 'Move 3 items to ~/Archive' '3 Objekte nach ~/Archive verschieben')")" "$(text 90 190 13 "$MUTED" "$(L 'waiting' 'wartet')")" \
    "$(text 90 236 14 "$OK" "$(L 'Pack photos.zip' 'photos.zip packen')")" "$(text 90 256 13 "$MUTED" "$(L 'finished' 'fertig')")" \
    "$(text 90 302 14 "$MARK" "$(L 'Copy 2 files to /srv/share' '2 Dateien nach /srv/share kopieren')")" "$(text 90 322 13 "$MUTED" "$(L 'finished with 1 error' 'fertig mit 1 Fehler')")"

draw basket \
    "$(window 20 20 780 400 'Skerro Duvane')" \
    "$(box 40 70 220 330 "$TITLE")" "$(text 52 94 14 "$TEXT" "$(L 'Basket · 3 items' 'Skerrokorb · 3 Objekte')")" \
    "$(text 52 128 13 "$TEXT" 'report.pdf')" "$(text 52 154 13 "$TEXT" 'photos')" "$(text 52 180 13 "$TEXT" 'notes.txt')" \
    "$(box 52 "$(L 350 316)" "$(L 60 196)" 28 "$ACCENT")" "$(text 62 "$(L 369 335)" 13 white "$(L 'Copy' 'Kopieren')")" \
    "$(box "$(L 120 52)" "$(L 350 350)" "$(L 60 94)" 28 "$WINDOW")" "$(text "$(L 128 60)" 369 13 "$TEXT" "$(L 'Move' 'Verschieben')")" \
    "$(box "$(L 188 154)" 350 "$(L 60 94)" 28 "$WINDOW")" "$(text "$(L 200 190)" 369 13 "$TEXT" 'ZIP')" \
    "$(panel 280 70 500 330 "$(L '/media/backup (destination)' '/media/backup (Ziel)')" "2025|<DIR>|" "2026|<DIR>|sel")"

draw selection \
    "$(panel 20 20 380 400 "$(L 'Before Num*' 'Vor Num*')" "draft.txt|2 KB|mark" "image.png|90 KB|" "notes.txt|4 KB|mark" "plan.pdf|88 KB|")" \
    "$(panel 420 20 380 400 "$(L 'After Num*' 'Nach Num*')" "draft.txt|2 KB|" "image.png|90 KB|mark" "notes.txt|4 KB|" "plan.pdf|88 KB|mark")" \
    "$(text 30 410 13 "$MUTED" "$(L '2 of 4 files marked' '2 von 4 Dateien markiert')")" "$(text 430 410 13 "$MUTED" "$(L '2 of 4 files marked' '2 von 4 Dateien markiert')")"
}

for LANGUAGE in en de; do pictures; done
