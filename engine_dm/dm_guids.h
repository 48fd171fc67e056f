// The published DirectMusic identifiers the engine uses, defined by the
// engine itself (dm_guids.cpp). On Windows the system header declares the
// same names; these declarations agree with it.
#pragma once

#include "platform/win32.h"

extern "C" const GUID CLSID_DirectMusicPerformance;
extern "C" const GUID IID_IDirectMusicPerformance2;
extern "C" const GUID CLSID_DirectMusicLoader;
extern "C" const GUID IID_IDirectMusicLoader;
extern "C" const GUID GUID_NOTIFICATION_SEGMENT;
extern "C" const GUID CLSID_DirectMusicSegment;
extern "C" const GUID IID_IDirectMusicSegment2;
extern "C" const GUID GUID_StandardMIDIFile;
extern "C" const GUID GUID_Download;
extern "C" const GUID GUID_Unload;
extern "C" const GUID GUID_PerfMasterVolume;
