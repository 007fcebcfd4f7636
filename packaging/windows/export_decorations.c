/* Takes the address of every export once, so this object's undefined
 * symbols are the names a 32-bit caller compiled against pondrix.h links
 * against (_OpenPort@8 for __stdcall). The import libraries are made from
 * these names; their build fails when an export of pondrix.def is missing
 * here. */
#include "pondrix.h"

typedef void (*AnyFunction)(void);

const AnyFunction pondrixExportedFunctions[] = {
    (AnyFunction)OpenPort,        (AnyFunction)CloseScale,     (AnyFunction)GetStringWeight,
    (AnyFunction)GetTareValue,    (AnyFunction)GetWeightUnit,  (AnyFunction)GetPointNumer,
    (AnyFunction)IsZero,          (AnyFunction)IsTare,         (AnyFunction)IsStable,
    (AnyFunction)IsLoad,          (AnyFunction)IsOverLoad,     (AnyFunction)Zero,
    (AnyFunction)ForceZero,       (AnyFunction)Tare,           (AnyFunction)SetPreTare,
    (AnyFunction)SetCalibration,  (AnyFunction)SetZeroPoint,   (AnyFunction)GetSettings,
    (AnyFunction)GetISN,          (AnyFunction)SetDeceimalNumber,
};
