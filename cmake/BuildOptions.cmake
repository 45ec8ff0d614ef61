# Options that need a package plain scripts/setup.sh does not install (the
# tests need GoogleTest, the benchmarks Google Benchmark; setup.sh --test
# installs both). Built on its own, the project turns such an option ON where
# the package is found and leaves the part out where it is not, saying so in
# one line with the command that adds it; the library, the command line and
# everything else still build. Added to another project, the option is OFF.
#
# A default that was OFF for want of the package turns ON by itself on the
# first configure after the package is installed; any other value, given or
# defaulted, stays as it is. ON without the package stops the configure.

# vornax21_option_where_found(NAME DOC FOUND PART PACKAGE INSTALLER):
# FOUND says whether PACKAGE is there; PART names what NAME builds ("the
# tests"), INSTALLER the command that installs the package.
function(vornax21_option_where_found name doc found part package installer)
  if(NOT PROJECT_IS_TOP_LEVEL)
    option(${name} "${doc}" OFF)
    return()
  endif()
  set(automatic ${name}_DEFAULTED)
  if(found)
    set(default ON)
  else()
    set(default OFF)
  endif()
  if(NOT DEFINED CACHE{${name}})
    set(${name} ${default} CACHE BOOL "${doc}")
    set(${automatic} ${default} CACHE INTERNAL "The value ${name} took by itself")
  elseif(found AND NOT $CACHE{${name}} AND DEFINED CACHE{${automatic}} AND NOT $CACHE{${automatic}})
    set(${name} ON CACHE BOOL "${doc}" FORCE)
    set(${automatic} ON CACHE INTERNAL "The value ${name} took by itself")
  else()
    # A -D without a type: a BOOL, as option() would make it.
    set_property(CACHE ${name} PROPERTY TYPE BOOL)
    set_property(CACHE ${name} PROPERTY HELPSTRING "${doc}")
  endif()

  if(found)
    return()
  endif()
  if($CACHE{${name}})
    message(FATAL_ERROR "${name} is ON, but ${package} is not installed: ${installer} installs it "
                        "(-D${name}=OFF builds without ${part})")
  endif()
  # Said only where the part was left out by itself, not where it was asked to be.
  if(DEFINED CACHE{${automatic}} AND NOT $CACHE{${automatic}})
    message(NOTICE "vornax21: ${part} are left out: ${package} is not installed (${installer} installs it)")
  endif()
endfunction()
