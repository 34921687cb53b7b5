// A SANE backend for tests ("jhstuck"): one device whose reads fail at once
// and whose cancel never returns, as a backend does whose reader thread
// cannot end. SANE's dll backend finds it through LD_LIBRARY_PATH.

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <unistd.h>

extern "C" {

// The version is written only when the caller passes somewhere to put it; the authorization
// callback is ignored.
SANE_Status sane_jhstuck_init(SANE_Int* version, SANE_Auth_Callback) {
    if (version) *version = SANE_VERSION_CODE(1, 0, 0);
    return SANE_STATUS_GOOD;
}

void sane_jhstuck_exit() {}

SANE_Status sane_jhstuck_get_devices(const SANE_Device*** list, SANE_Bool) {
    // The list holds one device, "stuck", and ends with a null pointer, as SANE's device lists do.
    static const SANE_Device device{"stuck", "JH", "stuck", "virtual device"};
    static const SANE_Device* devices[] = {&device, nullptr};
    *list = devices;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_jhstuck_open(SANE_String_Const, SANE_Handle* handle) {
    // Every open, whatever the name, hands out the address of this one static int, so all handles
    // are the same and close has nothing to free.
    static int device = 0;
    *handle = &device;
    return SANE_STATUS_GOOD;
}

void sane_jhstuck_close(SANE_Handle) {}

const SANE_Option_Descriptor* sane_jhstuck_get_option_descriptor(SANE_Handle, SANE_Int option) {
    static const SANE_Option_Descriptor count{
        SANE_NAME_NUM_OPTIONS, SANE_TITLE_NUM_OPTIONS, SANE_DESC_NUM_OPTIONS,
        SANE_TYPE_INT,         SANE_UNIT_NONE,         SANE_Int(sizeof(SANE_Word)),
        SANE_CAP_SOFT_DETECT,  SANE_CONSTRAINT_NONE,   {nullptr}};
    // Only option 0, the option count, exists, and control_option reports it as 1, so a frontend
    // finds no other options.
    return option == 0 ? &count : nullptr;
}

SANE_Status sane_jhstuck_control_option(SANE_Handle, SANE_Int option, SANE_Action action, void* value,
                                        SANE_Int*) {
    if (option != 0 || action != SANE_ACTION_GET_VALUE) return SANE_STATUS_INVAL;
    *static_cast<SANE_Int*>(value) = 1;
    return SANE_STATUS_GOOD;
}

// A fixed 10 x 10 grey 8-bit frame, marked last, lets the caller go on to start and read.
SANE_Status sane_jhstuck_get_parameters(SANE_Handle, SANE_Parameters* p) {
    *p = SANE_Parameters{SANE_FRAME_GRAY, SANE_TRUE, 10, 10, 10, 8};
    return SANE_STATUS_GOOD;
}

SANE_Status sane_jhstuck_start(SANE_Handle) {
    return SANE_STATUS_GOOD;
}

// No bytes are given before the failure.
SANE_Status sane_jhstuck_read(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int* length) {
    *length = 0;
    return SANE_STATUS_JAMMED;
}

// pause() returns only after a signal handler has run, and the loop calls it again, so cancel
// never returns.
void sane_jhstuck_cancel(SANE_Handle) {
    for (;;)
        pause();
}

// Only blocking reads are offered; there is no descriptor to select on either.
SANE_Status sane_jhstuck_set_io_mode(SANE_Handle, SANE_Bool) {
    return SANE_STATUS_UNSUPPORTED;
}

SANE_Status sane_jhstuck_get_select_fd(SANE_Handle, SANE_Int*) {
    return SANE_STATUS_UNSUPPORTED;
}

} // extern "C"
