#pragma once

// The token layer's handle of one token.
#include <vumo/vumoptr.h>
