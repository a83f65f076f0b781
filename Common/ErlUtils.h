// Everything a command object needs: the codec, the command-registration family, the
// dispatcher, reply bodies and the port exceptions.
#pragma once

#include "Common/EtermBuilder.h"
#include "Common/EtermClass.h"
#include "Common/EtermClassManager.h"
#include "Common/EtermExecutor.h"
#include "Common/EtermReply.h"
#include "Common/PortException.h"
#include "Common/ipcparams.h"
