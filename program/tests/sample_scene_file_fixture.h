// The fixture of the tests that read back the sample scene file as the content tool writes it: one
// entity and the tool's further arguments, written into a folder of its own, loaded through the
// object-file registry with the classes the test registers, and the loaded objects of one class
// collected. Reports are captured from the load on; the objects, the registry, the object system and
// the folder go at the end.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "files/objectfiles/object_file_registry.h"
#include "files/tests/objectfiles/object_file_test_support.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"

class SampleSceneFileTest : public testing::Test {
 protected:
  // makeScene: the content tool's scene writer; name: the folder's name below /tmp before its unique
  // end; arguments: the tool's, after --entities 1.
  void LoadScene(const std::string& makeScene, const std::string& name, const std::string& arguments,
                 FurtherClassRegistration registerClasses, const TypeInfo* type) {
    folder_ = "/tmp/" + name + "-XXXXXX";
    ASSERT_NE(mkdtemp(folder_.data()), nullptr);
    const std::string path = folder_ + "/scene.objects";
    const std::string command = makeScene + " --out " + path + " --entities 1 " + arguments + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_TRUE(StartObjectSystem(registerClasses));
    CreateObjectFileRegistry();
    started_ = true;
    reports_.emplace();
    ASSERT_EQ(GetObjectFileRegistryInterface().LoadFileByPath(path.c_str()), 0);
    found.tag = kMemoryTagDefault;
    CollectObjectsOfClass(type, found, 0);
  }
  void TearDown() override {
    if (started_) {
      found.FreeStorage();
      DestroyEveryObject();
      reports_.reset();
      DestroyObjectFileRegistry();
      StopObjectSystem();
    }
    if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
  }

  DynamicArray<Object*> found;

 private:
  std::string folder_;
  bool started_ = false;
  std::optional<ReportCapture> reports_;
};
