#include "app/program.h"

#include "ads/news.h"
#include "app/about/help.h"
#include "app/main.h"
#include "app/newsize.h"

namespace morvik {

void CreateProgramForms(TApplication& app) {
  app.CreateForm(frmMain);
  app.CreateForm(frmNewCustomSize);
  app.CreateForm(frmHelp);
  app.CreateForm(frmNews);
}

}  // namespace morvik
