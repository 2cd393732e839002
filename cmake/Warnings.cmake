# Warnings for every target of ours.
add_compile_options(-Wall -Wextra -Wno-multichar)
option(ZENTAVO_WERROR "Treat warnings as errors" OFF)
if(ZENTAVO_WERROR)
  add_compile_options(-Werror)
endif()
