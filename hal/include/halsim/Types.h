#ifndef HALSIM_TYPES_H
#define HALSIM_TYPES_H

/* Value types shared by every simulated device family. */

#include <stdint.h>

#if defined(HALSIM_BUILDING_LIBRARY)
#define HALSIM_API __attribute__((visibility("default")))
#else
#define HALSIM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** A 32-bit truth value: zero is false, every other value is true. */
typedef int32_t HAL_Bool;

/** The type held by a HAL_Value. */
typedef enum {
  HAL_UNASSIGNED = 0,
  HAL_BOOLEAN = 0x01,
  HAL_DOUBLE = 0x02,
  HAL_ENUM = 0x04,
  HAL_INT = 0x08,
  HAL_LONG = 0x10
} HAL_Type;

/** A field's value as handed to change callbacks; `type` says which member is valid. */
typedef struct {
  union {
    HAL_Bool v_boolean;
    int32_t v_enum;
    int32_t v_int;
    int64_t v_long;
    double v_double;
  } data;
  HAL_Type type;
} HAL_Value;

/** The driver station's alliance position. Ids outside 0 to 5 can be stored and are
 *  reported as given. */
typedef int32_t HAL_AllianceStationID;
enum {
  HAL_AllianceStationID_kRed1 = 0,
  HAL_AllianceStationID_kRed2 = 1,
  HAL_AllianceStationID_kRed3 = 2,
  HAL_AllianceStationID_kBlue1 = 3,
  HAL_AllianceStationID_kBlue2 = 4,
  HAL_AllianceStationID_kBlue3 = 5
};

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* HALSIM_TYPES_H */
