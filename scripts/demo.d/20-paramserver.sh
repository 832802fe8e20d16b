# Step: the parameter server: registers defined, written, read and listed over RPC
cat > "$TORVA_DEMO_DIR/crate.cfg" <<'CFG'
crate.threshold ersTestStore
crate.scaler ersTestStore rc
crate.gain alias:crate.threshold
CFG
echo "+ ParamServer crate1 crate.cfg ersTestConfig   (default port 10220, a stand-in configuration class)"
TORVABASE="$TORVA_DEMO_DIR" start ParamServer crate1 crate.cfg ersTestConfig
sleep 0.5
echo "+ ers_example 10220 crate1 demo.note ersTestStore 'hello'"
ers_example 10220 crate1 demo.note ersTestStore 'hello'
echo "+ ers_example 10220 crate1 demo.link alias:crate.threshold '42 mV'   (an alias writes through to its target)"
ers_example 10220 crate1 demo.link alias:crate.threshold '42 mV'
