#include "ovix_app.h"
