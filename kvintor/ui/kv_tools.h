#pragma once

// Every tool dialog the main dialog opens.

#include "kvintor/ui/firmware_run.h"
#include "kvintor/ui/kv_nvram_dlg.h"
#include "kvintor/ui/panel_zurt.h"
#include "kvintor/ui/par_slot.h"
#include "kvintor/ui/param_eth.h"
#include "kvintor/ui/param_gsm.h"
#include "kvintor/ui/param_mod.h"
#include "kvintor/ui/param_zurt.h"
