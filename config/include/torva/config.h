/* What the configuration class (libconfig.so) exports beside its six class
 * entry points: the builders of every module and detector type, and the
 * last-card marks of the configuration being read. The builders are called
 * by the class's own configuration reader; they are exported so a host can
 * build a module without a file.
 *
 * Name buffers: a module builder takes a writable buffer of
 * ERS_CONFIG_NAME_SIZE bytes holding the module's name and leaves in it the
 * name its registers got, followed by "." (the BGO and Germanium builders
 * may rename the module from its serial number, the test-card builder always
 * does); that is the module name a detector builder takes. A name too long
 * for the registers built from it is refused with a message and the buffer
 * is left unchanged. */
#ifndef TORVA_CONFIG_H
#define TORVA_CONFIG_H

#include "torva/export.h"

#define ERS_CONFIG_NAME_SIZE 1024

/* The highest slot of a card with a "LastCard" register seen in the file
 * being read (0 = none), and that register's index in the pending database. */
TORVA_API_DATA int vxiEndSlot;
TORVA_API_DATA int vxiEndReg;

#ifdef __cplusplus
extern "C" {
#endif

/* The slot-0 registers under the given name; never fails. */
TORVA_EXPORT void ersAddResourceManager(char* moduleName);

/* 0 when the module's registers were added; -1 when the card is missing or
 * of another type and the builder does not go on (nothing added). */
TORVA_EXPORT int ersAddSlotOneModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddCentrumModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddBGOModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddGermaniumModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddReadoutModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddVREModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddTriggerModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddTriggerMK2Module(char* moduleName, int slot);
TORVA_EXPORT int ersAddCloverModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddClusterGeModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddClusterBgoModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddSaphirModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddCsIModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddBgoBallModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddIcareModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddDemonModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddFVIModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddQDC6412VModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddQDC6414VModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddADC6414VModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddTDR32VModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddHRGe8xModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddECCModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddESSModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddQDC3214VModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddADC3214VModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddTDC3214VModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddGMTModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddU2MModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddGOCCEModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddTGIRModule(char* moduleName, int slot);
TORVA_EXPORT int ersAddTestCardModule(char* moduleName, int slot);

/* A detector on channel `channel` of the module that moduleName (ending in
 * ".") names, in `slot`: aliases of the module's registers under the
 * detector's name, and the registers of the detector's own channel. */
TORVA_EXPORT void ersAddBGODetector(const char* moduleName, const char* detectorName, int slot, int channel);
TORVA_EXPORT void ersAddGermaniumDetector(const char* moduleName, const char* detectorName, int slot,
                                          int channel);
TORVA_EXPORT void ersAddSaphirDetector(const char* moduleName, const char* detectorName, int slot, int channel);
TORVA_EXPORT void ersAddCsIDetector(const char* moduleName, const char* detectorName, int slot, int channel);
TORVA_EXPORT void ersAddBgoBallDetector(const char* moduleName, const char* detectorName, int slot, int channel);
TORVA_EXPORT void ersAddIcareDetector(const char* moduleName, const char* detectorName, int slot, int channel);
TORVA_EXPORT void ersAddDemonDetector(const char* moduleName, const char* detectorName, int slot, int channel);
TORVA_EXPORT void ersAddHRGe8xDetector(const char* moduleName, const char* detectorName, int slot, int channel);
TORVA_EXPORT void ersAddECCDetector(const char* moduleName, const char* detectorName, int slot, int channel);
TORVA_EXPORT void ersAddESSDetector(const char* moduleName, const char* detectorName, int slot, int channel);

#ifdef __cplusplus
}
#endif

#endif /* TORVA_CONFIG_H */
