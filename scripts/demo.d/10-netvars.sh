# Step: the object broker and NetVars shared between processes
start objbroker
await objbroker netvar get-int DemoCounters 0
echo "+ netvar set-int DemoCounters 0 42 3      (one process stores 42 in slots 0-2)"
netvar set-int DemoCounters 0 42 3
echo "+ netvar get-int DemoCounters 0 4         (another reads slots 0-3)"
netvar get-int DemoCounters 0 4
echo "+ netvar set-string DemoText 0 'hello from the counting room'"
netvar set-string DemoText 0 'hello from the counting room'
netvar get-string DemoText 0
