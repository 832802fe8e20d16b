# Step: the DSP readout on the simulated board: trace spectra in the spectrum server, event buffers recorded
# Ports: udp/10206 tcp/10306
m62="$TORVA_DEMO_DIR/m62"
mkdir -p "$m62/ts/recordings"
cat > "$m62/ts/TS_configuration" <<CFG
# devices
file disk1

# data links
PipeTask

tape_block_size 16
file_path_base $m62/ts/recordings
msg_reporting_level 0x800018
CFG
echo "+ tapeserver 10206   (16 KiB blocks: the 24-byte header and one 16360-byte event buffer; data link on TCP port 10306)"
TORVATSBASE="$m62/ts" start tapeserver 10206
await tapeserver
# The board's program: 16-word packets, two ADCs, two events played 200 times.
cat > "$m62/run.m62" <<'SCRIPT'
packet-size 16
interval 1
repeat 200
packet adc=0 seq=0 a=0,3,12,40,85,100,90,60,30,12,4,1,0,0 b=5,5,6,5,4,5,6,5,5,4,5,6,0,0
packet adc=1 seq=1 a=-2,-8,-30,-60,-30,-8,-2,0,0,0,0,0,0,0 b=10,20,30,40,50,60,70,80,90,100,110,120,0,0
packet adc=0 seq=0 a=0,1,5,20,45,50,45,30,15,6,2,1,0,0 b=4,5,5,6,5,4,5,5,6,5,4,5,0,0
packet adc=1 seq=1 a=0,-4,-15,-30,-15,-4,-1,0,0,0,0,0,0,0 b=120,110,100,90,80,70,60,50,40,30,20,10,0,0
SCRIPT
echo "+ sas_example 10230 cM62.adc<n> 16   (the four trace spectra of ADCs 0 and 1, created in the spectrum server)"
for n in 1 2 3 4; do sas_example 10230 cM62.adc$n 16 > /dev/null; done
echo "+ netvar set-string TS_Server 0 127.0.0.1:10306; CM62_Txenable 1; CM62_Histenable 1; CM62_DSPProgramFile"
netvar set-string TS_Server 0 127.0.0.1:10306
netvar set-int CM62_Txenable 0 1
netvar set-int CM62_Histenable 0 1
netvar set-string CM62_DSPProgramFile 0 "$m62/run.m62"
echo "+ dspreadout"
start dspreadout
sleep 0.5
echo "+ tsdemo 10206 3 external   (opens RUN1 on volume DEMO, associates stream 1, waits for the readout's 3 buffers)"
tsdemo 10206 3 external > "$m62/tsdemo.log" 2>&1 &
recorder=$!
# tsdemo's lines once it has ended: they say why when it failed, and a failure stops the demo.
recorder_done() {
  local status=0
  wait "$recorder" || status=$?
  cat "$m62/tsdemo.log"
  return "$status"
}
for i in $(seq 100); do
  grep -q "set state 2" "$m62/tsdemo.log" && break
  kill -0 "$recorder" 2>/dev/null || recorder_done
  sleep 0.1
done
# An action: its number in CM62_Action, then the event; the readout clears the number when done,
# and one it has not cleared within five seconds stops the demo rather than going unseen.
action() {
  echo "+ netvar set-int CM62_Action 0 $1; netvar set-event cM62SigUsr1   ($2)"
  netvar set-int CM62_Action 0 "$1"
  netvar set-event cM62SigUsr1
  for i in $(seq 100); do [ "$(netvar get-int CM62_Action 0)" = 0 ] && return 0; sleep 0.05; done
  echo "dspreadout did not finish action $1" >&2
  return 1
}
action 3 "initialise: load the program, synchronise"
action 5 "map and zero the trace spectra"
action 2 "go"
for i in $(seq 200); do [ "$(netvar get-int CM62_nbuffers 0)" -ge 800 ] && break; sleep 0.05; done
action 1 "stop: the last event and the partly filled buffer go out"
action 9 "read the DSP's state words"
echo "  packets $(netvar get-int CM62_nbuffers 0), events $(netvar get-int CM62_Events 0)," \
     "buffers sent $(netvar get-int CM62_Tx_nbuffers 0), DSP runs $(netvar get-int CM62_DSPRuns 0)"
recorder_done
echo "+ m62spectra 10230 12   (the last packet of each ADC, read back through the spectrum server)"
m62spectra 10230 12
echo "+ od -A d -t x2 -N 56 recordings/DEMO/RUN1   (header, then an event: 0xffff, its bytes, a group 0x800c of ADC 0's A samples)"
od -A d -t x2 -N 56 "$m62/ts/recordings/DEMO/RUN1"
action 255 "exit"
