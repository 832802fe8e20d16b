# Step: program loaders: a DSP program from a file named as the register tables name it
# Ports: udp/10222
mkdir -p "$TORVA_DEMO_DIR/vre"
printf 'VRE program\r\nbuilt for the demo\r\n1 2 3\r\nDEADBEEF\r\n' > "$TORVA_DEMO_DIR/vre/demo.txt"
cat > "$TORVA_DEMO_DIR/loaders.cfg" <<'CFG'
vre.DSPFile kCodeLoad -s2 -o0x100
CFG
echo "+ ParamServer 2 crate3 loaders.cfg $test_config   (port 10222, on examples/crate)"
crate_paramserver loaders.journal 2 crate3 loaders.cfg "$test_config"
await ParamServer ersctl 10222 crate3 read config
echo "+ ers_example 10222 crate3 vre.DSPFile kCodeLoad /TORVA/vre/demo.txt   (found under TORVABASE; CR LF lines)"
ers_example 10222 crate3 vre.DSPFile kCodeLoad /TORVA/vre/demo.txt || true
echo "+ the 32-bit words written to the module in slot 2:"
grep "viOut32" "$TORVA_DEMO_DIR/loaders.journal"
