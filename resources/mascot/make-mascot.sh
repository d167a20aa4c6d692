#!/bin/bash
# Draws the eleven parts of the splash mascot, a small crab, each on the common 1100 x 700 canvas so
# they overlay exactly: eight legs and two claws that turn about their joints, and the body drawn over
# them. The joints (left legs 1-4 at 352,450 378,474 406,491 446,497, the right ones mirrored at
# 1100 - x; claws at 350,400 and 755,400) lie on the body's rim. Needs ImageMagick. Run from this
# folder.
set -euo pipefail

SHELL_COLOUR='#e4572e'
DARK='#b23a1a'
LIGHT='#f48a5f'

canvas() { echo "-size 1100x700 xc:none"; }
save() { convert $(canvas) "$@" -strip PNG32:"$OUT"; }

# leg NAME "x,y x,y x,y": a leg as a jointed line from its pivot to the foot.
leg() {
    OUT="$1.png" save -fill none -stroke "$DARK" -strokewidth 30 -draw "stroke-linecap round stroke-linejoin round polyline $2" \
        -stroke "$SHELL_COLOUR" -strokewidth 20 -draw "stroke-linecap round stroke-linejoin round polyline $2"
}

mirror() {
    local out=""
    for point in $1; do
        out+="$((1100 - ${point%,*})),${point#*,} "
    done
    echo "$out"
}

LEFT1="352,450 250,420 170,590"
LEFT2="378,474 275,490 215,640"
LEFT3="406,491 330,545 300,670"
LEFT4="446,497 415,575 410,680"
leg SkerroLegLeft1 "$LEFT1"
leg SkerroLegLeft2 "$LEFT2"
leg SkerroLegLeft3 "$LEFT3"
leg SkerroLegLeft4 "$LEFT4"
leg SkerroLegRight1 "$(mirror "$LEFT1")"
leg SkerroLegRight2 "$(mirror "$LEFT2")"
leg SkerroLegRight3 "$(mirror "$LEFT3")"
leg SkerroLegRight4 "$(mirror "$LEFT4")"

# claw NAME PIVOT ELBOW CENTRE SIDE: an arm from the pivot and a pincer of two jaws around CENTRE.
claw() {
    local cx=${4%,*} cy=${4#*,} side=$5
    OUT="$1.png" save -fill none -stroke "$DARK" -strokewidth 34 -draw "stroke-linecap round stroke-linejoin round polyline $2 $3 $4" \
        -stroke "$SHELL_COLOUR" -strokewidth 24 -draw "stroke-linecap round stroke-linejoin round polyline $2 $3 $4" \
        -stroke "$DARK" -strokewidth 6 -fill "$SHELL_COLOUR" \
        -draw "ellipse $cx,$((cy - 10)) 62,42 0,360" \
        -fill "$LIGHT" -stroke none -draw "ellipse $((cx - side * 14)),$((cy - 24)) 26,12 0,360" \
        -fill none -stroke "$DARK" -strokewidth 8 \
        -draw "stroke-linecap round line $((cx + side * 10)),$((cy - 50)) $((cx + side * 48)),$((cy - 92))" \
        -draw "stroke-linecap round line $((cx + side * 30)),$((cy - 22)) $((cx + side * 78)),$((cy - 44))"
}
claw SkerroLeftClaw 350,400 290,330 240,250 -1
claw SkerroRightClaw 755,400 815,330 860,250 1

OUT=SkerroBody.png save \
    -fill none -stroke "$DARK" -strokewidth 12 -draw "line 505,330 480,235" -draw "line 595,330 620,235" \
    -fill "$SHELL_COLOUR" -stroke "$DARK" -strokewidth 8 -draw "ellipse 550,420 215,112 0,360" \
    -fill "$LIGHT" -stroke none -draw "ellipse 510,372 120,34 0,360" \
    -fill white -stroke "$DARK" -strokewidth 6 -draw "circle 480,222 480,254" -draw "circle 620,222 620,254" \
    -fill '#1b1f2a' -stroke none -draw "circle 488,226 488,242" -draw "circle 612,226 612,242" \
    -fill white -draw "circle 493,220 493,225" -draw "circle 617,220 617,225" \
    -fill none -stroke "$DARK" -strokewidth 8 -draw "stroke-linecap round arc 505,410 595,470 20,160" \
    -fill '#f7a27d' -stroke none -draw "ellipse 445,440 18,10 0,360" -draw "ellipse 655,440 18,10 0,360"
