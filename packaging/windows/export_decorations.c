/* Takes the address of every export once, so this object's undefined
 * symbols are the names a 32-bit caller compiled against pondrix.h links
 * against (_OpenPort@8 for __stdcall). The import libraries are made from
 * these names; their build fails when an export of pondrix.def is missing
 * here. */
#include "pondrix.h"
#include "pondrix_session.h"

typedef void (*AnyFunction)(void);

const AnyFunction pondrixExportedFunctions[] = {
    (AnyFunction)OpenPort,
    (AnyFunction)CloseScale,
    (AnyFunction)GetStringWeight,
    (AnyFunction)GetTareValue,
    (AnyFunction)GetWeightUnit,
    (AnyFunction)GetPointNumer,
    (AnyFunction)IsZero,
    (AnyFunction)IsTare,
    (AnyFunction)IsStable,
    (AnyFunction)IsLoad,
    (AnyFunction)IsOverLoad,
    (AnyFunction)Zero,
    (AnyFunction)ForceZero,
    (AnyFunction)Tare,
    (AnyFunction)SetPreTare,
    (AnyFunction)SetCalibration,
    (AnyFunction)SetZeroPoint,
    (AnyFunction)GetSettings,
    (AnyFunction)GetISN,
    (AnyFunction)SetDeceimalNumber,
    (AnyFunction)pondrix_strerror,
    (AnyFunction)pondrix_error_name,
    (AnyFunction)pondrix_version,
    (AnyFunction)pondrix_state_name,
    (AnyFunction)pondrix_options_init,
    (AnyFunction)pondrix_error_info_init,
    (AnyFunction)pondrix_reading_init,
    (AnyFunction)pondrix_settings_init,
    (AnyFunction)pondrix_open,
    (AnyFunction)pondrix_close,
    (AnyFunction)pondrix_last_error,
    (AnyFunction)pondrix_read,
    (AnyFunction)pondrix_wait,
    (AnyFunction)pondrix_set_callback,
    (AnyFunction)pondrix_zero,
    (AnyFunction)pondrix_force_zero,
    (AnyFunction)pondrix_tare,
    (AnyFunction)pondrix_zero_point,
    (AnyFunction)pondrix_preset_tare,
    (AnyFunction)pondrix_calibrate,
    (AnyFunction)pondrix_command,
    (AnyFunction)pondrix_send_command,
    (AnyFunction)pondrix_command_outcome,
    (AnyFunction)pondrix_request_settings,
    (AnyFunction)pondrix_get_settings,
    (AnyFunction)pondrix_send_settings,
    (AnyFunction)pondrix_identify,
    (AnyFunction)pondrix_line_statistics_init,
    (AnyFunction)pondrix_get_line_statistics,
    (AnyFunction)pondrix_port_info_init,
    (AnyFunction)pondrix_list_ports,
};
