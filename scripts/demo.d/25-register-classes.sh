# Step: register classes on the simulated crate: physical values, bit fields and spectrum indices
# Ports: udp/10221
cat > "$TORVA_DEMO_DIR/ge.cfg" <<'CFG'
ge.threshold kAnalogOut -s2 -o0x10 -w16 -pwo -qk -ueV -d0 -r0:0eV,0xfff:4095keV -i100keV
ge.delay kTiming -s2 -o0x31 -qn -us -d0 -r0:0s,0xff:255ns -i40ns
ge.status kBitField -s2 -o0x00 -w16 -pro -fx
ge.ready kBitField -s2 -o0x00 -w16 -pro -b1 -l1 -fd
ge.spectrum kSpecSlot -s2 -o0x44 -w3 -iGe2.20MeV
ge.slot kLocator -s2
CFG
echo "+ ParamServer 1 crate2 ge.cfg $test_config   (port 10221, on examples/crate, bus accesses journalled)"
crate_paramserver bus.journal 1 crate2 ge.cfg "$test_config"
await ParamServer ersctl 10221 crate2 read config
echo "+ ers_example 10221 crate2 ge.threshold kAnalogOut 250keV   (already defined; written as a physical value)"
ers_example 10221 crate2 ge.threshold kAnalogOut 250keV || true
echo "+ the accesses in A24 space (the memory of the module in slot 2):"
grep "space=2" "$TORVA_DEMO_DIR/bus.journal"
