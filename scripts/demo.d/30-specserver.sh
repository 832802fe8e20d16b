# Step: the spectrum server: a spectrum created, written, read back and listed over RPC
# Ports: udp/10230
echo "+ specserver   (default port 10230; needs the object broker for its spectrum directory)"
start specserver
await specserver m62spectra 10230 1
echo "+ sas_example 10230 run1/adc1 4096   (claim, create, write 8 channels, read them back, list, let go)"
sas_example 10230 run1/adc1 4096
echo "+ sas_example 10230 run1/adc2 1024   (a second spectrum: the listing shows both)"
sas_example 10230 run1/adc2 1024
