# Step: the recorded run split into text files, one per record
run="$m62/ts/recordings/DEMO/RUN1"
echo "+ blockdump recordings/DEMO/RUN1 dump   (3 blocks of 8 records: one text file per record, one number per line)"
blockdump "$run" "$TORVA_DEMO_DIR/dump"
echo "+ ls dump | head -4"
ls "$TORVA_DEMO_DIR/dump" | head -4
# Record 0 follows the first block's 24-byte header; its file is named from
# its bytes 2-3 (signed, little-endian) and the low four bits of its byte 0.
value=$(od -A n -t d2 --endian=little -j 26 -N 2 "$run" | tr -d ' ')
low=$(( $(od -A n -t u1 -j 24 -N 1 "$run") & 15 ))
echo "+ head -6 dump/${value}_${low}.txt   (record 0's file, named from its bytes 2-3 and the low four bits of byte 0)"
head -6 "$TORVA_DEMO_DIR/dump/${value}_${low}.txt"
