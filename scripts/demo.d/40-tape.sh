# Step: the recorder: blocks sent over the data link land in disc files
# Ports: udp/10205 tcp/10305
ts="$TORVA_DEMO_DIR/ts"
mkdir -p "$ts/recordings"
cat > "$ts/TS_configuration" <<CFG
# devices
file disk1

# data links
PipeTask

tape_block_size 1
disc_file_size 8
file_path_base $ts/recordings
msg_reporting_level 0x800018
CFG
echo "+ tapeserver 10205   (a file device and a data link on TCP port 10305; 1 KiB blocks, 8 KiB file parts)"
TORVATSBASE="$ts" start tapeserver 10205
await tapeserver
echo "+ tsdemo 10205 20    (claim, allocate, mount, open, associate, run; 20 blocks through the transfer client)"
tsdemo 10205 20
echo "+ ls -l recordings/DEMO"
ls -l "$ts/recordings/DEMO"
echo "+ od -A d -c recordings/DEMO/RUN1_0 | head -4   (header: QUBEDATA, sequence, stream, device, 1, client word, length)"
od -A d -c "$ts/recordings/DEMO/RUN1_0" | head -4
