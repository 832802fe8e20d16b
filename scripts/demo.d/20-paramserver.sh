# Step: the parameter server: the example crate configured, registers read and written, a reconfiguration
# Ports: udp/10220
cp "$top/examples/crate.cfg" "$TORVA_DEMO_DIR/crate.cfg"
echo "+ ParamServer crate1 crate.cfg   (default port 10220, on the simulated crate examples/crate)"
echo "  (ParamServer's standard error goes to paramserver.err: the classes kOutside and generic have no library)"
crate_paramserver crate.journal crate1 crate.cfg 2>"$TORVA_DEMO_DIR/paramserver.err"
await ParamServer ersctl 10220 crate1 read config
echo "+ ersctl 10220 crate1 list '*' | wc -l      (registers the configuration built)"
ersctl 10220 crate1 list '*' | wc -l
echo "+ ersctl 10220 crate1 list 'Ge21.*' | head -8   (a detector of the Germanium module, named from its serial number G#0102)"
ersctl 10220 crate1 list 'Ge21.*' | head -8
echo "+ ersctl 10220 crate1 read 'Ge2[1,2].CFD.Delay'"
ersctl 10220 crate1 read 'Ge2[1,2].CFD.Delay'
echo "+ ersctl 10220 crate1 write Ge21.CFD.Delay 50ns ; write Ge21.TFAGain 0"
ersctl 10220 crate1 write Ge21.CFD.Delay 50ns
ersctl 10220 crate1 write Ge21.TFAGain 0
ersctl 10220 crate1 read 'Ge21.[CFD.Delay,TFAGain]'
echo "+ the two writes on the bus (channel 1 of the card in slot 2, A24 window at 0x200000):"
grep -E "viOut16 space=2 address=0x200(102|120) " "$TORVA_DEMO_DIR/crate.journal" | tail -2
cat > "$TORVA_DEMO_DIR/smaller.cfg" <<'CFG'
module Ge1 slot 2
    detector Ge21 channel 1
CFG
echo "+ ersctl 10220 crate1 write config smaller.cfg   (a new file: the database is rebuilt)"
ersctl 10220 crate1 write config smaller.cfg
ersctl 10220 crate1 read config
ersctl 10220 crate1 list '*' | wc -l
echo "+ ersctl 10220 crate1 read Ge21.CFD.Delay   (the register stayed: it kept what was written)"
ersctl 10220 crate1 read Ge21.CFD.Delay
echo "+ ersctl 10220 crate1 write config nothere.cfg   (a file that cannot be read: status 15, nothing changes)"
ersctl 10220 crate1 write config nothere.cfg || true
ersctl 10220 crate1 read config
