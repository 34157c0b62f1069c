#include "uKavelo.h"
/* The shell keeps to the C binding:
#include "element.h"
*/
