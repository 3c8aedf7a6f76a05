# The real Linux I2C programs, unmodified, on the bus tolvik-i2cd-sim serves through the door:
# i2c-tools, the Python modules, and programs of our own on libi2c and on the bare ioctls.
# Included by this folder's CMakeLists.txt. The door is not built for the libFuzzer build.
if(TARGET tolvik-i2cdev AND TARGET tolvik-i2cd-sim AND TARGET tolvik-i2c-sim)
  find_library(i2cdev_libi2c i2c REQUIRED)
  find_path(i2cdev_libi2c_include i2c/smbus.h REQUIRED)

  # The door is preloaded into them, and a sanitizer's runtime would have to come before it:
  # they are built as the programs people run, without one.
  add_executable(i2cdev_libi2c_client ${CMAKE_CURRENT_LIST_DIR}/libi2c_client.cc)
  target_include_directories(i2cdev_libi2c_client PRIVATE ${i2cdev_libi2c_include})
  target_link_libraries(i2cdev_libi2c_client PRIVATE ${i2cdev_libi2c})
  add_executable(i2cdev_limits_client ${CMAKE_CURRENT_LIST_DIR}/limits_client.cc)
  foreach(client i2cdev_libi2c_client i2cdev_limits_client)
    target_compile_options(${client} PRIVATE -fno-sanitize=all)
    target_link_options(${client} PRIVATE -fno-sanitize=all)
  endforeach()

  set(i2cdev_clients_environment
    I2CD_SIM=$<TARGET_FILE:tolvik-i2cd-sim>
    I2C_SIM=$<TARGET_FILE:tolvik-i2c-sim>
    DOOR=$<TARGET_FILE:tolvik-i2cdev>
    LIBI2C_CLIENT=$<TARGET_FILE:i2cdev_libi2c_client>
    LIMITS_CLIENT=$<TARGET_FILE:i2cdev_limits_client>)
  set(i2cdev_clients_tests)
  foreach(group tools python libi2c serve traffic)
    add_test(NAME i2cdev.clients.${group}
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/clients_test.sh ${group})
    list(APPEND i2cdev_clients_tests i2cdev.clients.${group})
  endforeach()
  set_tests_properties(${i2cdev_clients_tests} PROPERTIES
    ENVIRONMENT "${i2cdev_clients_environment}" LABELS i2cdev TIMEOUT 300)

  # tolvik-i2c against the real i2c-tools, command line for command line.
  foreach(group manual lines)
    add_test(NAME i2cdev.compare.${group}
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/compare_test.sh ${group})
    set_tests_properties(i2cdev.compare.${group} PROPERTIES
      ENVIRONMENT "I2CD_SIM=$<TARGET_FILE:tolvik-i2cd-sim>;I2C_SIM=$<TARGET_FILE:tolvik-i2c-sim>;I2C_TOOL=$<TARGET_FILE:tolvik-i2c>"
      LABELS i2cdev TIMEOUT 600)
  endforeach()
endif()
