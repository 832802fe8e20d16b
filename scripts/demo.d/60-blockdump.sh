# Step: the recorded run split into text files, one per record
echo "+ blockdump recordings/DEMO/RUN1 dump   (3 blocks of 8 records: one text file per record, one number per line)"
blockdump "$m62/ts/recordings/DEMO/RUN1" "$TORVA_DEMO_DIR/dump"
echo "+ ls dump | head -4; head -6 of the first file"
ls "$TORVA_DEMO_DIR/dump" | head -4
first=$(ls "$TORVA_DEMO_DIR/dump" | head -1)
head -6 "$TORVA_DEMO_DIR/dump/$first"
